/*
 * Answers a peer's introduction with this side's own description. The body is read and decoded
 * first, then a chain of checks runs, each ending the request with its own status. Only a sender
 * that passes them all is logged, listed as a nearby device and has its favorite's address
 * updated, so a refused request changes none of these.
 */
#include "foundation/devices/favorites_provider.h"
#include "foundation/logging/network_log.h"
#include "peer_link/messages/own_description.h"
#include "peer_link/messages/protocol_version.h"
#include "peer_link/routes/peer_identity.h"
#include "peer_link/routes/peer_routes.h"
#include "peer_link/routes/register_device.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/server/request_ops.h"

namespace gp {

QCoro::Task<HttpReply> handleHello(ServerRoutes& routes, RouteValues values, RequestPtr request) {
    const auto text = co_await readBodyLimited(request, kJsonBodyLimit);
    if (!text)
        co_return jsonReply(413, QStringLiteral("Request body too large"));
    const auto dto = decodeJsonBody<RegisterDto>(*text);
    if (!dto)
        co_return jsonReply(400, QStringLiteral("Request body malformed"));
    if (dto->fingerprint == values.fingerprint)
        co_return jsonReply(412, QStringLiteral("Self-discovered"));
    if (!isCompatibleVersion(dto->version))
        co_return jsonReply(405, QStringLiteral("Not allowed"));
    if (!isDiscoverable(routes))
        co_return jsonReply(404, QStringLiteral("Not available"));
    // The port is optional in the message, so a missing one is refused here, and the dereference
    // below relies on that. 1 and 65535 pass; 0 and 65536 get the 400.
    if (!dto->port || *dto->port < 1 || *dto->port > 65535)
        co_return jsonReply(400, QStringLiteral("Sender port is invalid"));
    // Listing the sender and moving its stored record to this address trust the fingerprint.
    if (!isPresentedBy(*request, dto->fingerprint))
        co_return jsonReply(403, QString::fromLatin1(kNotPresentedMessage));

    const QString ip = remoteIp(*request);
    auto& container = routes.context().container();
    // The address comes from the connection, not from the body; only the port is the sender's own
    // claim.
    const Device device = deviceFromRegisterDto(*dto, ip, *dto->port);
    container.read<NetworkLogProvider>().addNetworkLogLine(
        QStringLiteral("[TCP] Received /HELLO from %1, %2:%3")
            .arg(device.alias, ip, QString::number(device.port)));
    container.read<NearbyDevicesAccessProvider>().registerNearbyDevice(device);
    // g++ 12 [awaited-temporaries]
    auto update = container.read<FavoritesProvider>().dispatch(
        UpdateFavoriteAddressAction{device.fingerprint, device.alias, ip, device.port});
    // The reply waits until the favorite's update has finished.
    co_await std::move(update);

    const RegisterDto own = ownRegisterDto(values.alias, values.fingerprint, values.port,
                                           container.read<DeviceInfoProvider>());
    co_return jsonReply(200, std::nullopt, std::nullopt, toJson(own));
}

} // namespace gp
