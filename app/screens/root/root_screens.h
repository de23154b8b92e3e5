#pragma once
// What the peer link shows through the root navigator: the pairing question and the request
// notices, the receive follow-up, the capture-failure notice and the missing-permission notice.
// One implementation over the running root; mounted while the root view exists, so every call
// after the root has gone does nothing and a pending sheet answers none.

#include "peer_link/capture/capture_notices.h"
#include "peer_link/requests/peer_request_ui.h"
#include "peer_link/routes/pairing_request_page.h"
#include "peer_link/sessions/receive/receive_session_services.h"

#include <QPointer>

namespace gp {

class AppRoot;

class RootScreens final : public PeerRequestUi,
                          public ReceiveScreens,
                          public ErrorNotice,
                          public CaptureNotices {
public:
    RootScreens(ProviderContainer& container, AppRoot& root);

    bool isRootMounted() const override;
    QCoro::Task<std::optional<bool>> showConfirmSheet(QString title, QString message,
                                                      QString confirmText,
                                                      bool destructive) override;
    void showInfoNotice(const QString& message) override;
    void showErrorNotice(const QString& message) override;

    void popToFirstRoute() override;
    // Opens the image viewer over the root's routes.
    void openImageViewer(QList<GalleryItem> items, QString sourceId, int initialIndex) override;
    void showInfoSnackBar(QString text, QString actionLabel, std::function<void()> action) override;

    void showErrorSnackBar(const QString& message) override;

    void showCapturePermissionMissing(std::function<void()> openSettings) override;

private:
    ProviderContainer& m_container;
    QPointer<AppRoot> m_root;
};

// Mounts the root's screens in the container's root navigator registry until the root is
// destroyed.
void mountRootScreens(ProviderContainer& container, AppRoot& root);

} // namespace gp
