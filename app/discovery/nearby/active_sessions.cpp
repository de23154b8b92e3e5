#include "discovery/nearby/nearby_services.h"

#include "peer_link/server/server_notifier.h"
#include "peer_link/sessions/send/send_providers.h"

namespace gp {

namespace {

bool isRunning(SessionStatus status) {
    return status == SessionStatus::waiting || status == SessionStatus::sending;
}

class AppActiveSessions final : public ActiveSessionSource {
public:
    explicit AppActiveSessions(ProviderContainer& c) : m_container(c) {}

    QSet<QString> activeSessionFingerprints() const override {
        QSet<QString> out;
        // A provider that was never created holds no session; reading it here would build the
        // server or the HTTP clients just to ask.
        if (m_container.isCreated<ServerProvider>()) {
            const auto& server = m_container.read<ServerProvider>().state();
            if (server && server->session && isRunning(server->session->status))
                out.insert(server->session->sender.fingerprint);
        }
        if (m_container.isCreated<SendSessionsProvider>())
            for (const auto& fingerprint :
                 m_container.read<SendSessionsProvider>().runningTargetFingerprints())
                out.insert(fingerprint);
        return out;
    }

private:
    ProviderContainer& m_container;
};

} // namespace

std::shared_ptr<ActiveSessionSource> ActiveSessionSourceProvider::create(ProviderContainer& c) {
    return std::make_shared<AppActiveSessions>(c);
}

} // namespace gp
