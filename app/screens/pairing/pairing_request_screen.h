#pragma once
// The approval page on the running root: pushed with the fade transition for each pairing
// request, done when it has closed. However it closes, the request gets false unless Approve
// answered first.

#include "peer_link/routes/pairing_request_page.h"

#include <QPointer>
#include <QQuickItem>

namespace gp {

class AppRoot;

class PairingRequestScreen final : public PairingRequestPage {
public:
    PairingRequestScreen(ProviderContainer& container, AppRoot& root);
    QCoro::Task<> push(FavoriteDevice candidate) override;
    void dismiss() override;

private:
    ProviderContainer& m_container;
    QPointer<AppRoot> m_root;
    QPointer<QQuickItem> m_page; // the page shown last
};

// Mounts the page in the container's root navigator registry; the root's end unmounts it.
void mountPairingRequestPage(ProviderContainer& container, AppRoot& root);

} // namespace gp
