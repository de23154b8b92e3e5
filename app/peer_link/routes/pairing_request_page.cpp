/*
 * Connects the approval page to the running server's pending pairing through the provider
 * container. Both functions turn a standard exception into false, so the page sees a failure as a
 * pairing that is no longer open.
 */
#include "peer_link/routes/pairing_request_page.h"

#include "foundation/logging/logger.h"
#include "peer_link/server/server_notifier.h"

namespace gp {

void RootNavigatorRegistry::unmount() {
    // Only the registry's share is dropped: a pairing that already fetched its page keeps it alive
    // until it has dismissed it.
    m_pairingPage.reset();
    m_errorNotice.reset();
    m_captureNotices.reset();
    m_peerRequestUi.reset();
    m_receiveScreens.reset();
}

bool answerPairingRequest(ProviderContainer& container, bool answer) {
    try {
        return container.read<ServerProvider>().routes().respondToPairing(answer);
    } catch (const std::exception& error) {
        Logger::get(QStringLiteral("Server"))
            .warning(QStringLiteral("Could not pass the pairing answer on"), errorText(error));
        return false;
    }
}

bool isPairingRequestOpen(ProviderContainer& container, const QString& fingerprint) {
    try {
        return container.read<ServerProvider>().routes().isPairingOpen(fingerprint);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace gp
