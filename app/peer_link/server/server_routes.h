#pragma once
// The server's route handlers with what they share across restarts: the provider access, the
// per-address rate limiters.

#include "foundation/providers/provider_container.h"
#include "peer_link/server/rate_limiter.h"
#include "peer_link/server/router.h"
#include "peer_link/server/server_state.h"
#include "peer_link/sessions/receive/receive_sessions.h"

#include <QHash>

#include <functional>

namespace gp {

class ServerNotifier;

// What handlers reach of the server: other providers and the current state.
class ServerContext {
public:
    ServerContext(ProviderContainer& container, ServerNotifier& notifier)
        : m_container(&container), m_notifier(&notifier) {}

    ProviderContainer& container() const { return *m_container; }
    // Raises when the server is not running (or still starting).
    ServerState state() const;
    std::optional<ServerState> optionalState() const;
    // Replaces the state by change(current) and returns the new one; raises when not running.
    ServerState update(const std::function<ServerState(ServerState)>& change);

private:
    ProviderContainer* m_container;
    ServerNotifier* m_notifier;
};

// What the routes were registered with.
struct RouteValues {
    QString alias;
    QString fingerprint;
    int port = 0;
};

class ServerRoutes {
public:
    explicit ServerRoutes(ServerContext context,
                          std::shared_ptr<const Clock> clock = systemClock());

    void registerRoutes(const QString& alias, const QString& fingerprint, int port, Router& router);

    ServerContext& context() { return m_context; }
    RateLimiter& infoLimiter() { return m_infoLimiter; }
    RateLimiter& pairLimiter() { return m_pairLimiter; }
    // Shared by capture and pre-upload.
    RateLimiter& transferLimiter() { return m_transferLimiter; }
    // Pre-upload, upload and cancel, with the session step queue and the inactivity watch.
    ReceiveSessions& receiveSessions() { return *m_receiveSessions; }

    // The approval page's answer to the pairing that waits: put into its channel while that is
    // still open, otherwise dropped. Only the first answer counts; answers whether it was taken.
    bool respondToPairing(bool answer);
    // Whether a pairing of that fingerprint still waits for its answer with its requester
    // connected.
    bool isPairingOpen(const QString& fingerprint) const;
    // A refused pairing holds back that device's next requests for kPairingHoldBack.
    void holdBackPairing(const QString& fingerprint);
    bool isPairingHeldBack(const QString& fingerprint) const;

private:
    ServerContext m_context;
    std::shared_ptr<const Clock> m_clock;
    QHash<QString, Clock::TimePoint> m_heldBackPairings;
    RateLimiter m_infoLimiter;
    RateLimiter m_pairLimiter;
    RateLimiter m_transferLimiter;
    std::unique_ptr<ReceiveSessions> m_receiveSessions;
};

// The discoverable switch of the nearby-devices state; handlers answer 404 while it is off.
bool isDiscoverable(ServerRoutes& routes);

} // namespace gp
