/*
 * Answers info requests and, for a caller that announces itself, looks that caller up in return.
 * handleInfo() refuses early on the rate limit, on a call from this very device and while not
 * discoverable, then replies with this device's description. The follow-up runs detached, so the
 * reply does not wait for it.
 */
#include "peer_link/server/info_route.h"

#include "foundation/async.h"
#include "foundation/logging/network_log.h"
#include "peer_link/messages/own_description.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/server/request_ops.h"

namespace gp {

namespace {
QCoro::Task<> announceFollowUp(ServerRoutes* routes, QString ip, int port,
                               std::optional<QString> fingerprint) {
    auto& nearby = routes->context().container().read<NearbyDevicesAccessProvider>();
    if (!nearby.isDiscoverable())
        co_return;
    // A caller already listed under this address and port needs no probe, unless it sent a
    // different fingerprint. A device known on port 5000 that now announces 5001 is asked again.
    if (const auto known = nearby.deviceAt(ip);
        known && known->port == port &&
        (!fingerprint || fingerprint->compare(known->fingerprint, Qt::CaseInsensitive) == 0))
        co_return;
    const auto device = co_await nearby.requestDevice(ip, port, fingerprint);
    // Discoverability may have been switched off during the await, so it is checked again.
    if (device && nearby.isDiscoverable())
        nearby.registerNearbyDevice(*device);
}
} // namespace

QCoro::Task<HttpReply> handleInfo(ServerRoutes& routes, RouteValues values, RequestPtr request) {
    const QString ip = remoteIp(*request);
    if (!allowRequest(routes.infoLimiter(), ip))
        co_return jsonReply(429, QStringLiteral("Too many requests"));
    // A fingerprint, compared and looked up in lower case like every other.
    auto deviceId = request->queryValue(QStringLiteral("deviceId"));
    if (deviceId)
        *deviceId = deviceId->toLower();
    // A request without deviceId compares unequal and goes on.
    if (deviceId == values.fingerprint)
        co_return jsonReply(412, QStringLiteral("Self-discovered"));
    if (!isDiscoverable(routes))
        co_return jsonReply(404, QStringLiteral("Not available"));

    auto& container = routes.context().container();
    const RegisterDto own = ownRegisterDto(values.alias, values.fingerprint, values.port,
                                           container.read<DeviceInfoProvider>());
    if (request->query.hasQueryItem(QStringLiteral("announce"))) {
        // Without a port item, this server's own port is assumed for the caller. "abc" leaves the
        // port empty and is logged as invalid; 70000 is logged as it stands but fails the range
        // check. Neither is probed, yet both get the 200 reply.
        std::optional<int> port = values.port;
        if (const auto text = request->queryValue(QStringLiteral("port"))) {
            bool ok = false;
            const int parsed = text->toInt(&ok);
            port = ok ? std::optional<int>(parsed) : std::nullopt;
        }
        container.read<NetworkLogProvider>().addNetworkLogLine(
            QStringLiteral("[TCP] Received /INFO from %1:%2")
                .arg(ip, port ? QString::number(*port) : QStringLiteral("invalid")));
        if (port && *port >= 1 && *port <= 65535) {
            // After this reply has left; a failure there changes nothing of it.
            ServerRoutes* routesPtr = &routes;
            const int target = *port;
            runDetachedFromEventLoop(
                [routesPtr, ip, target, deviceId] {
                    // The captures are passed as arguments, which the coroutine keeps in its own
                    // frame, so they outlast this lambda.
                    return announceFollowUp(routesPtr, ip, target, deviceId);
                },
                QStringLiteral("Announce follow-up failed"), QStringLiteral("Server"));
        }
    }
    co_return jsonReply(200, std::nullopt, std::nullopt, toJson(own));
}

} // namespace gp
