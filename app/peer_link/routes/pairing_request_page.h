#pragma once
// What the peer link uses of the screens: the approval page of a pairing request, the error
// notice, the capture notices, the request sheets and notices and the receive follow-up. Each
// is registered while the screen that offers it is mounted; without it the peer link goes on
// without a page or a notice.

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
    // Closes the page that push() showed, if it is still open: its requester has gone or its
    // time is up, so it can take no answer any more.
    virtual void dismiss() = 0;
};

class ErrorNotice {
public:
    virtual ~ErrorNotice() = default;
    virtual void showErrorSnackBar(const QString& message) = 0;
};

class PeerRequestUi;
class ReceiveScreens;

// The screens that the root navigator offers while it exists. Each mounts on its own: the
// approval page comes with its own screen, the notices and sheets with the root.
class RootNavigatorRegistry {
public:
    void mountPairingPage(std::shared_ptr<PairingRequestPage> page) {
        m_pairingPage = std::move(page);
    }
    void mountErrorNotice(std::shared_ptr<ErrorNotice> notice) {
        m_errorNotice = std::move(notice);
    }
    void mountCaptureNotices(std::shared_ptr<CaptureNotices> notices) {
        m_captureNotices = std::move(notices);
    }
    void mountPeerRequestUi(std::shared_ptr<PeerRequestUi> ui) { m_peerRequestUi = std::move(ui); }
    void mountReceiveScreens(std::shared_ptr<ReceiveScreens> screens) {
        m_receiveScreens = std::move(screens);
    }
    // The root went away: nothing is mounted any more.
    void unmount();

    // Each is null while it is not mounted.
    std::shared_ptr<PairingRequestPage> pairingPage() const { return m_pairingPage; }
    std::shared_ptr<ErrorNotice> errorNotice() const { return m_errorNotice; }
    std::weak_ptr<CaptureNotices> captureNotices() const { return m_captureNotices; }
    std::shared_ptr<PeerRequestUi> peerRequestUi() const { return m_peerRequestUi; }
    std::shared_ptr<ReceiveScreens> receiveScreens() const { return m_receiveScreens; }

private:
    std::shared_ptr<PairingRequestPage> m_pairingPage;
    std::shared_ptr<ErrorNotice> m_errorNotice;
    std::shared_ptr<CaptureNotices> m_captureNotices;
    std::shared_ptr<PeerRequestUi> m_peerRequestUi;
    std::shared_ptr<ReceiveScreens> m_receiveScreens;
};

struct RootNavigatorProvider {
    using Value = RootNavigatorRegistry;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<RootNavigatorRegistry>();
    }
};

} // namespace gp

namespace gp {

// The approval page's answer, passed to the running server's pending pairing; whether the
// pairing took it (false when none waits, it was answered, or its requester has gone). Never
// fails.
bool answerPairingRequest(ProviderContainer& container, bool answer);
// Whether the pairing of that fingerprint still waits with its requester connected.
bool isPairingRequestOpen(ProviderContainer& container, const QString& fingerprint);

} // namespace gp
