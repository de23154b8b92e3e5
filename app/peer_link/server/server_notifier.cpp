#include "peer_link/server/server_notifier.h"

#include "foundation/async.h"
#include "foundation/device_info/this_device.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/identity/security_context.h"
#include "foundation/identity/security_context_provider.h"
#include "foundation/logging/logger.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/client/http_client.h"
#include "peer_link/requests/port_change_notice.h"
#include "peer_link/server/mdns_control.h"

#include <QUrlQuery>

#include <utility>

namespace gp {

namespace {
const Logger& log() {
    return Logger::get(QStringLiteral("Server"));
}

QUrl ownInfoUrl(const QString& fingerprint, int port) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(QStringLiteral("/corvane/remote/info"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("deviceId"), fingerprint);
    url.setQuery(query);
    return url;
}

// One GET of the own info route on a client of its own that presents no certificate and takes
// any; the status, or nothing with the failure's text.
QCoro::Task<std::pair<int, QString>> probeOwnInfo(QUrl url, std::chrono::milliseconds timeout) {
    auto client = createHttpClient(timeout, TlsIdentity{QSslCertificate(), QSslKey()},
                                   std::make_shared<FingerprintRegistry>(), timeout);
    std::pair<int, QString> outcome;
    try {
        outcome.first = (co_await client->get(std::move(url))).status;
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::status)
            outcome.first = error.status().value_or(0);
        else
            outcome.second = error.message();
    }
    co_return outcome;
}
} // namespace

std::shared_ptr<ServerIdentity> ServerIdentityProvider::create(ProviderContainer& container) {
    const StoredSecurityContext& context = container.read<SecurityContextProvider>().state();
    return std::make_shared<ServerIdentity>(
        ServerIdentity{certificatePem(context.certificate).toUtf8(),
                       privateKeyPem(context.privateKey).toUtf8(), context.certificateHash});
}

ServerNotifier::ServerNotifier(ProviderContainer& container, std::shared_ptr<const Clock> clock)
    : StateNotifier(std::nullopt), m_container(container), m_context(container, *this),
      m_routes(m_context, std::move(clock)) {}

QCoro::Task<std::optional<ServerState>> ServerNotifier::startServer(QString alias, int port) {
    if (state()) {
        log().info(QStringLiteral("Server already running."));
        co_return std::nullopt;
    }
    alias = alias.trimmed();
    if (alias.isEmpty()) {
        const QString fallback = co_await defaultDeviceAlias();
        alias = fallback;
    }
    if (port < 1 || port > 65535)
        port = kDefaultServerPort;

    auto router = std::make_shared<Router>();
    const ServerIdentity identity = m_container.read<ServerIdentityProvider>();
    m_routes.registerRoutes(alias, identity.fingerprint, port, *router);

    log().info(QStringLiteral("Starting server..."));
    m_routes.receiveSessions().removeUploadLeftovers();
    const QSslConfiguration tls =
        HttpsListener::tlsConfiguration(identity.certificatePem, identity.privateKeyPem);
    watchPairedClients();
    std::shared_ptr<HttpsListener> listener(new HttpsListener(router, tls, m_limits, m_paired),
                                            [](HttpsListener* l) { l->deleteLater(); });
    listener->bind(QHostAddress::AnyIPv4, static_cast<quint16>(port));
    try {
        co_await serverReadinessCheck(identity.fingerprint, listener->serverPort(), m_probeTimeout);
    } catch (...) {
        listener->closeAll();
        throw;
    }

    ServerState next{listener, alias, port, std::nullopt, std::nullopt, nullptr};
    log().info(QStringLiteral("Server started. (Port: %1, HTTPS only)").arg(port));
    setState(next);
    // Paired devices send their screenshots back to the port they know: tell them where this
    // server is, at its first start (the port may have changed while this app was not running)
    // and whenever it moves. (Only where the app keeps its stored device list and identity; a
    // bare test container has neither.)
    const std::optional<int> before = std::exchange(m_lastPort, port);
    if (before != port && m_container.isCreated<FavoritesProvider>() &&
        m_container.isCreated<PersistenceProvider>())
        tellPairedDevicesOfPort(m_container, port);
    // Not awaited: the server runs whether or not mDNS comes up.
    auto& mdns = m_container.read<MdnsControlProvider>();
    runDetached(mdns.startAdvertising(port), QStringLiteral("mDNS start failed"),
                QStringLiteral("Server"));
    runDetached(mdns.startBrowsing(), QStringLiteral("mDNS start failed"),
                QStringLiteral("Server"));
    co_return next;
}

void ServerNotifier::watchPairedClients() {
    // Only where the app keeps a device list (a server of a bare test container has none).
    if (m_watchingPaired || (!m_container.isCreated<FavoritesProvider>() &&
                             !m_container.isCreated<PersistenceProvider>()))
        return;
    m_watchingPaired = true;
    auto& favorites = m_container.read<FavoritesProvider>();
    const auto update = [this, &favorites] {
        QSet<QString> fingerprints;
        for (const FavoriteDevice& device : favorites.state())
            if (device.isPaired())
                fingerprints.insert(device.fingerprint.toLower());
        m_paired->set(std::move(fingerprints));
    };
    connect(&favorites, &NotifierBase::stateChanged, this, update);
    update();
}

QCoro::Task<std::optional<ServerState>> ServerNotifier::startServerFromSettings() {
    const SettingsState settings = m_container.read<SettingsProvider>().state();
    co_return co_await startServer(settings.deviceName, settings.port);
}

QCoro::Task<std::optional<ServerState>> ServerNotifier::restartServerFromSettings() {
    co_await stopServer();
    co_return co_await startServerFromSettings();
}

QCoro::Task<> ServerNotifier::stopServer() {
    log().info(QStringLiteral("Stopping server..."));
    auto mdns = m_container.readShared<MdnsControlProvider>();
    co_await mdns->stopAdvertising();
    co_await mdns->stopBrowsing();
    std::optional<QString> anySession;
    co_await m_routes.receiveSessions().cancelReceiveSession(anySession);
    if (const auto& current = state(); current && current->httpServer)
        current->httpServer->closeAll();
    // A pairing that waits for the user ends with its server: its request is gone.
    if (const auto& current = state(); current && current->pairResponseHandler)
        current->pairResponseHandler->close();
    setState(std::nullopt);
    log().info(QStringLiteral("Server stopped."));
    co_return;
}

QCoro::Task<std::optional<ServerState>> ServerNotifier::restartServer(QString alias, int port) {
    co_await stopServer();
    co_return co_await startServer(alias, port);
}

QCoro::Task<> serverReadinessCheck(QString fingerprint, quint16 port,
                                   std::chrono::milliseconds probeTimeout) {
    const QUrl url = ownInfoUrl(fingerprint, port);
    constexpr int kAttempts = 20;
    QString lastError;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto [status, failure] = co_await probeOwnInfo(url, probeTimeout);
        if (status == 412)
            co_return;
        lastError = status > 0
                        ? QStringLiteral("Unexpected HTTPS readiness response: %1").arg(status)
                        : failure;
        if (attempt < kAttempts - 1)
            co_await delayMillis(50);
    }
    throw ServerNotReadyError(QStringLiteral("HTTPS server did not become ready: ") + lastError,
                              url);
}

QCoro::Task<bool> isOwnServerRunning(QString fingerprint, int port) {
    const auto [status, failure] =
        co_await probeOwnInfo(ownInfoUrl(fingerprint, port), std::chrono::seconds(3));
    co_return status == 412;
}

} // namespace gp
