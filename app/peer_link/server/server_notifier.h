#pragma once
// The server's lifecycle: start (bind, then prove the listener answers), stop and restart.
// Absent state = stopped. The routes object, with its rate limiters, outlives every restart.

#include "foundation/providers/notifier.h"
#include "peer_link/client/http_error.h"
#include "peer_link/server/connection_limits.h"
#include "peer_link/server/server_routes.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>

namespace gp {

// What the server presents: the certificate, its key and the certificate's fingerprint.
struct ServerIdentity {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
    QString fingerprint;
};

struct ServerIdentityProvider {
    using Value = ServerIdentity;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

// Raised when the new listener never gave the readiness answer.
class ServerNotReadyError : public HttpError {
public:
    ServerNotReadyError(const QString& message, QUrl url)
        : HttpError(Kind::other, message), m_url(std::move(url)) {}
    const QUrl& url() const { return m_url; }

private:
    QUrl m_url;
};

inline constexpr int kDefaultServerPort = 41283;

class ServerNotifier : public StateNotifier<std::optional<ServerState>> {
public:
    explicit ServerNotifier(ProviderContainer& container,
                            std::shared_ptr<const Clock> clock = systemClock());

    // The new state, or nothing when a server already runs. Failures raise; the state stays absent.
    QCoro::Task<std::optional<ServerState>> startServer(QString alias, int port);
    // With the device name and port of the current settings.
    QCoro::Task<std::optional<ServerState>> startServerFromSettings();
    QCoro::Task<> stopServer();
    QCoro::Task<std::optional<ServerState>> restartServerFromSettings();
    QCoro::Task<std::optional<ServerState>> restartServer(QString alias, int port);

    ServerContext& context() { return m_context; }
    ServerRoutes& routes() { return m_routes; }
    // Tests on a loaded machine give each readiness probe longer than the product's 500 ms.
    void setReadinessProbeTimeout(std::chrono::milliseconds timeout) { m_probeTimeout = timeout; }

private:
    // Keeps the paired fingerprints the listener keeps places for in step with the device list.
    void watchPairedClients();

    ProviderContainer& m_container;
    ServerContext m_context;
    ServerRoutes m_routes;
    ConnectionLimits m_limits;
    std::chrono::milliseconds m_probeTimeout{500};
    std::shared_ptr<PairedClients> m_paired = std::make_shared<PairedClients>();
    bool m_watchingPaired = false;
    // The port of the last server this notifier started.
    std::optional<int> m_lastPort;
};

struct ServerProvider {
    using Value = ServerNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& container) {
        return std::make_shared<ServerNotifier>(container);
    }
};

// Up to 20 GETs of the own info route on 127.0.0.1, 50 ms apart, until one answers 412; each
// probe ends after `probeTimeout` without an answer.
QCoro::Task<> serverReadinessCheck(QString fingerprint, quint16 port,
                                   std::chrono::milliseconds probeTimeout);
// Whether this device's server answers on the port with its readiness answer.
QCoro::Task<bool> isOwnServerRunning(QString fingerprint, int port);

} // namespace gp
