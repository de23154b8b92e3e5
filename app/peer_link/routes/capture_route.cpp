#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/logging/network_log.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/routes/peer_identity.h"
#include "peer_link/routes/peer_routes.h"
#include "peer_link/server/request_ops.h"
#include "peer_link/sessions/send/capture_and_send.h"

namespace gp {

std::shared_ptr<CaptureScheduler> CaptureSchedulerProvider::create(ProviderContainer& container) {
    ProviderContainer* c = &container;
    return std::make_shared<CaptureScheduler>(
        [c](CaptureDto capture, FavoriteDevice requester, QString remoteIp) {
            // After the reply: the requester hears "OK" before the screenshot is taken.
            runDetachedFromEventLoop(
                [c, capture, requester, remoteIp] {
                    return captureAndSend(captureAndSendServices(*c), capture, requester, remoteIp);
                },
                QStringLiteral("Capture failed"), QStringLiteral("Capture"));
        });
}

QCoro::Task<HttpReply> handleCapture(ServerRoutes& routes, RequestPtr request) {
    const QString ip = remoteIp(*request);
    if (!routes.transferLimiter().allow(ip))
        co_return jsonReply(429, QStringLiteral("Too many requests"));
    auto& container = routes.context().container();
    container.read<NetworkLogProvider>().addNetworkLogLine(
        QStringLiteral("[TCP] Received /CAPTURE from %1").arg(ip));
    // A file being received here blocks captures, before the body is read.
    const auto server = routes.context().optionalState();
    if (server && server->session)
        co_return jsonReply(409, QStringLiteral("Blocked by another session"));

    const auto text = co_await readBodyLimited(request, kJsonBodyLimit);
    if (!text)
        co_return jsonReply(413, QStringLiteral("Request body too large"));
    const auto dto = decodeJsonBody<CaptureDto>(*text);
    if (!dto)
        co_return jsonReply(400, QStringLiteral("Request body malformed"));

    const auto requester = storedWithId(container.read<FavoritesProvider>().state(), dto->pairId);
    if (!requester || !requester->isPaired())
        co_return jsonReply(401, QStringLiteral("Unpaired devices"));
    // The pairing id proves the pairing only together with the paired device's certificate:
    // anyone who learnt the id must not be able to take screenshots of this desktop.
    if (!isPresentedBy(*request, requester->fingerprint))
        co_return jsonReply(403, QString::fromLatin1(kNotPresentedMessage));
    if (!requester->allowCapture)
        co_return jsonReply(403, QStringLiteral("No permission to capture"));

    container.read<CaptureSchedulerProvider>()(*dto, *requester, ip);
    container.read<NetworkLogProvider>().addNetworkLogLine(
        QStringLiteral("[TCP] Allowed capture from %1, %2").arg(requester->alias, ip));
    co_return jsonReply(200, QStringLiteral("OK"));
}

} // namespace gp
