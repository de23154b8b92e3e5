#pragma once
// What the pair and notify routes use of the screens: the approval page of a pairing request
// and the error notice. The root navigator registers both while it is mounted; without it the
// routes go on without a page or a notice.

#include "foundation/models/device.h"
#include "foundation/providers/provider_container.h"
#include "peer_link/capture/capture_notices.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace gp {

// The approval page. It answers through answerPairingRequest before it closes, in every way it
// can close: true after it has saved the device, false otherwise.
class PairingRequestPage {
public:
    virtual ~PairingRequestPage() = default;
    // Pushes the page for the candidate on the root navigator with the fade transition; done
    // when the page has closed.
    virtual QCoro::Task<> push(FavoriteDevice candidate) = 0;
};

class ErrorNotice {
public:
    virtual ~ErrorNotice() = default;
    virtual void showErrorSnackBar(const QString& message) = 0;
};

class RootNavigatorRegistry {
public:
    void mount(std::shared_ptr<PairingRequestPage> pairingPage,
               std::shared_ptr<ErrorNotice> errorNotice);
    // The capture's permission notice, shown on the same navigator.
    void mountCaptureNotices(std::shared_ptr<CaptureNotices> notices);
    void unmount();

    bool isMounted() const { return m_pairingPage != nullptr; }
    // Null while the root navigator is not mounted.
    std::shared_ptr<PairingRequestPage> pairingPage() const { return m_pairingPage; }
    std::shared_ptr<ErrorNotice> errorNotice() const { return m_errorNotice; }
    std::weak_ptr<CaptureNotices> captureNotices() const { return m_captureNotices; }

private:
    std::shared_ptr<PairingRequestPage> m_pairingPage;
    std::shared_ptr<ErrorNotice> m_errorNotice;
    std::shared_ptr<CaptureNotices> m_captureNotices;
};

struct RootNavigatorProvider {
    using Value = RootNavigatorRegistry;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<RootNavigatorRegistry>();
    }
};

} // namespace gp

namespace gp {

// The approval page's answer, passed to the running server's pending pairing. Never fails.
void answerPairingRequest(ProviderContainer& container, bool answer);

} // namespace gp
