#include "peer_link/routes/pairing_request_page.h"

#include "foundation/logging/logger.h"
#include "peer_link/server/server_notifier.h"

namespace gp {

void RootNavigatorRegistry::mount(std::shared_ptr<PairingRequestPage> pairingPage,
                                  std::shared_ptr<ErrorNotice> errorNotice) {
    m_pairingPage = std::move(pairingPage);
    m_errorNotice = std::move(errorNotice);
}

void RootNavigatorRegistry::mountCaptureNotices(std::shared_ptr<CaptureNotices> notices) {
    m_captureNotices = std::move(notices);
}

void RootNavigatorRegistry::unmount() {
    m_pairingPage.reset();
    m_errorNotice.reset();
    m_captureNotices.reset();
}

void answerPairingRequest(ProviderContainer& container, bool answer) {
    try {
        container.read<ServerProvider>().routes().respondToPairing(answer);
    } catch (const std::exception& error) {
        Logger::get(QStringLiteral("Server"))
            .warning(QStringLiteral("Could not pass the pairing answer on"), errorText(error));
    }
}

} // namespace gp
