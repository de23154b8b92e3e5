#include "peer_link/sessions/send/send_providers.h"

#include "foundation/logging/network_log.h"
#include "foundation/utils/platform.h"
#include "peer_link/client/http_clients_provider.h"
#include "peer_link/sessions/progress/progress_notifier.h"
#include "peer_link/sessions/receive/receive_session_services.h"

namespace gp {

std::shared_ptr<SendSessions> SendSessionsProvider::create(ProviderContainer& c) {
    SendSessions::Dependencies deps;
    const HttpClients& clients = c.read<HttpClientsProvider>();
    deps.longClient = clients.longClient;
    deps.uploadClient = clients.uploadClient;
    deps.registry = c.readShared<FingerprintRegistryProvider>();
    deps.progress = &c.read<ProgressProvider>();
    deps.networkLog = &c.read<NetworkLogProvider>();
    deps.thisIsDesktop = isDesktop();
    return std::make_shared<SendSessions>(std::move(deps));
}

bool cancelSendSessionOfReceiver(SendSessions& sessions, const QString& remoteSessionId,
                                 const QString& remoteIp) {
    for (const auto& session : sessions.state()) {
        if (session.remoteSessionId != remoteSessionId)
            continue;
        // Only the first session with that id counts, and only its own receiver may stop it.
        if (session.target.ip != remoteIp || session.status != SessionStatus::sending)
            return false;
        sessions.cancelSendSession(session.sessionId);
        return true;
    }
    return false;
}

namespace {

class AppSendSessionCanceller final : public SendSessionCanceller {
public:
    explicit AppSendSessionCanceller(ProviderContainer& c) : m_container(c) {}
    bool cancelSendSessionOfReceiver(const QString& remoteSessionId,
                                     const QString& remoteIp) override {
        // No session was ever started while the send sessions do not exist yet.
        if (!m_container.isCreated<SendSessionsProvider>())
            return false;
        return gp::cancelSendSessionOfReceiver(m_container.read<SendSessionsProvider>(),
                                               remoteSessionId, remoteIp);
    }

private:
    ProviderContainer& m_container;
};

} // namespace

std::shared_ptr<SendSessionCanceller> SendSessionCancellerProvider::create(ProviderContainer& c) {
    return std::make_shared<AppSendSessionCanceller>(c);
}

} // namespace gp
