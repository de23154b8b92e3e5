#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/i18n/isolated_value.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/logging/network_log.h"
#include "foundation/utils/platform.h"
#include "foundation/window/main_window.h"
#include "peer_link/app_identifier.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/requests/pending_captures.h"
#include "peer_link/routes/pairing_request_page.h"
#include "peer_link/routes/peer_identity.h"
#include "peer_link/routes/peer_routes.h"
#include "peer_link/server/request_ops.h"
#include "texts/translations.h"

namespace gp {

namespace {

// Runs after the reply has left, so a failure here never changes it.
void showCaptureFailedLater(ProviderContainer* container, FavoriteDevice device) {
    runDetachedFromEventLoop(
        [container, device]() -> QCoro::Task<> {
            if (const auto notice = container->read<RootNavigatorProvider>().errorNotice())
                notice->showErrorSnackBar(
                    currentTranslations()->captureErrors().captureFailed(
                        isolatedValue(currentAppLocale(), device.displayName())));
            co_return;
        },
        QStringLiteral("Failed to show the capture failure notice"), QStringLiteral("Server"));
}

} // namespace

QCoro::Task<HttpReply> handleNotify(ServerRoutes& routes, RequestPtr request) {
    const auto text = co_await readBodyLimited(request, kJsonBodyLimit);
    if (!text)
        co_return jsonReply(413, QStringLiteral("Request body too large"));
    const auto dto = decodeJsonBody<NotifyDto>(*text);
    if (!dto)
        co_return jsonReply(400, QStringLiteral("Request body malformed"));

    auto& container = routes.context().container();
    container.read<NetworkLogProvider>().addNetworkLogLine(
        QStringLiteral("[TCP] Received /NOTIFY:%1 from %2")
            .arg(QString::number(dto->code), remoteIp(*request)));
    const auto device = storedWithId(container.read<FavoritesProvider>().state(), dto->pairId);
    if (!device || !device->isPaired())
        co_return jsonReply(401, QStringLiteral("Unpaired devices"));
    // A pairing id proves the pairing only together with the paired device's certificate.
    if (!isPresentedBy(*request, device->fingerprint))
        co_return jsonReply(403, QString::fromLatin1(kNotPresentedMessage));
    if (dto->code == -1) {
        // Its text is the id of the capture that failed: no longer awaited. One that already
        // ended in the notice at its bound is not shown again.
        if (container.read<PendingCapturesProvider>().failureArrived(
                device->id, dto->text.value_or(QString())))
            showCaptureFailedLater(&container, *device);
    }
    co_return jsonReply(200, QStringLiteral("OK"));
}

QCoro::Task<HttpReply> handleShow(ServerRoutes& routes, RequestPtr request) {
    // Only a second start on this machine may bring the window up.
    const bool fromThisMachine = QHostAddress(remoteIp(*request)).isLoopback();
    if (!fromThisMachine || request->queryValue(QStringLiteral("token")) != QLatin1String(kAppIdentifier) ||
        !isDesktop())
        co_return jsonReply(403);
    try {
        auto show = showAppWindow(routes.context().container().read<MainWindowProvider>());
        co_await std::move(show);
    } catch (const std::exception& error) {
        Logger::get(QStringLiteral("Server"))
            .fine(QStringLiteral("Could not bring the window up: %1")
                      .arg(QString::fromUtf8(error.what())));
    }
    co_return jsonReply(200);
}

} // namespace gp
