/*
 * Sends pairing and capture requests to a peer and turns their outcomes into notices and log
 * lines. requestCapture needs a record with a pairing id; without one it hands over to
 * sendPairRequest, as showCaptureFailure does after a 401. An accepted capture is registered with
 * PendingCaptures, because its screenshot comes later and not in the reply. Notices need a mounted
 * UI root, which is asked for again after a wait because the screens may have gone in the
 * meantime.
 */
#include "peer_link/requests/send_notifier.h"

#include "peer_link/routes/pairing_answer.h"

#include "foundation/async.h"
#include "foundation/i18n/isolated_value.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/ids/uuid.h"
#include "foundation/logging/peer_field.h"
#include "foundation/timing/timer_wait.h"
#include "peer_link/client/peer_url.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/messages/protocol_version.h"
#include "texts/translations.h"

#include <QCoreApplication>

#include <coroutine>

namespace gp {

namespace {

// Turns an answer that is not JSON or does not fit PairDto into an empty result, so that the
// caller can show a notice instead of letting the exception leave the coroutine.
std::optional<PairDto> decodePairAnswer(const HttpResponse& response) {
    try {
        return fromJson<PairDto>(response.json());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RegisterDto describe(const Device& own) {
    RegisterDto dto;
    dto.alias = own.alias;
    dto.deviceModel = own.deviceModel;
    dto.deviceType = own.deviceType;
    dto.fingerprint = own.fingerprint;
    dto.port = own.port;
    dto.version = kProtocolVersion;
    dto.monitorCount = own.monitorCount;
    return dto;
}

} // namespace

SendNotifier::SendNotifier(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

void SendNotifier::log(const QString& line) {
    if (m_deps.networkLog)
        m_deps.networkLog->addNetworkLogLine(line);
}

// The new record is put together before the request, since its id travels in the body, but is
// saved only after a 200 whose body decodes and names the expected fingerprint. Any other outcome
// leaves the stored favorites as they were.
QCoro::Task<> SendNotifier::sendPairRequest(Device device, bool confirm) {
    const auto texts = currentTranslations();
    auto ui = m_deps.ui;
    // Without a mounted UI there is nobody to ask, and the request goes out unconfirmed even when
    // confirm is set.
    if (confirm && ui->isRootMounted()) {
        const QString title =
            texts->pairing().pairWith(isolatedValue(currentAppLocale(), device.alias));
        const QString message = texts->pairing().pairingHint();
        const QString button = texts->pairing().sendPairingRequest();
        const std::optional<bool> confirmed =
            co_await ui->showConfirmSheet(title, message, button, false);
        // A sheet that ends without a choice counts as a refusal.
        if (!confirmed.value_or(false))
            co_return;
    }

    const QString fingerprint = device.fingerprint.toLower();
    std::optional<FavoriteDevice> earlier;
    // Pairing again with a known device is recognised by its fingerprint, not by its address,
    // which may have changed.
    for (const auto& stored : m_deps.favorites->favorites()) {
        if (stored.fingerprint.toLower() == fingerprint) {
            earlier = stored;
            break;
        }
    }
    FavoriteDevice record;
    // Each side keeps the other's id: this one goes to the peer in the body, and the peer's comes
    // back in the answer as pairId, which requestCapture later presents. The id is new even when
    // the device was paired before.
    record.id = newTimeBasedId();
    record.fingerprint = fingerprint;
    record.ip = device.ip;
    record.port = device.port;
    record.deviceType = device.deviceType;
    record.deviceModel = device.deviceModel;
    // What the user set for this device earlier survives a new pairing, while address, port and
    // model are taken from the device as it is now.
    record.alias = earlier ? earlier->alias : device.alias;
    record.editedAlias = earlier ? earlier->editedAlias : std::nullopt;
    record.allowCapture = earlier ? earlier->allowCapture : true;
    record.hideDevice = earlier ? earlier->hideDevice : false;
    // As the notices name it: set apart in its own reading direction where the locale's runs
    // the other way.
    const QString name = isolatedValue(
        currentAppLocale(), earlier ? earlier->editedAlias.value_or(earlier->alias) : device.alias);

    const Json body = toJson(PairDto{describe(m_deps.ownDevice()), record.id});

    log(QStringLiteral("[TCP] Sending /PAIR to %1, %2").arg(device.alias, device.ip));
    auto client = m_deps.longClient;
    auto request = PostRequest::withJson(body);
    request.cancelToken = makeLaterDeleted<CancelToken>();
    m_deps.registry->expectFingerprint(fingerprint, device.ip, device.port);
    if (ui->isRootMounted())
        ui->showInfoNotice(texts->pairing().pairingRequestSent(name));

    HttpResponse response;
    // The failure is kept and handled after the try block, because C++ does not allow co_await
    // inside a catch handler and the connection case below has to await a recheck.
    std::optional<QString> failure;
    std::optional<HttpError> httpFailure;
    // The desktop's user has a little less than this to answer; a desktop that never answers
    // counts as one that declined.
    const auto timedOut = std::make_shared<bool>(false);
    std::unique_ptr<OneShotTimer> limit = m_deps.timers();
    // The flag tells a cancel by this limit from other failures, which reach the same handlers.
    // The token is held weakly, so the timer does not prolong its life and does nothing once it is
    // gone.
    limit->start(kPairRequestLimit, [timedOut, token = std::weak_ptr(request.cancelToken)] {
        if (const auto open = token.lock()) {
            *timedOut = true;
            open->cancel();
        }
    });
    try {
        const QUrl url = peerUrl(ApiRoute::pair, device.ip, device.port);
        response = co_await client->post(url, request);
    } catch (const HttpError& error) {
        failure = describeHttpError(error);
        httpFailure = error;
    } catch (const std::exception& error) {
        failure = describeHttpError(error);
    }
    limit->stop();
    // Both conditions are needed: an answer that arrives just as the limit passes leaves failure
    // empty and is still handled as an answer.
    if (failure && *timedOut) {
        log(QStringLiteral("[TCP] No answer to pairing from %1").arg(device.alias));
        if (ui->isRootMounted())
            ui->showErrorNotice(texts->pairingErrors().pairingDeclined(name));
        co_return;
    }
    if (failure) {
        log(QStringLiteral("[TCP] Error while pairing with %1: %2").arg(device.alias, *failure));
        if (!ui->isRootMounted())
            co_return;
        if (!httpFailure) {
            ui->showErrorNotice(*failure);
        } else if (httpFailure->isStatus(403)) {
            ui->showErrorNotice(texts->pairingErrors().pairingDeclined(name));
        } else if (httpFailure->isStatus(409)) {
            ui->showErrorNotice(texts->captureErrors().busy(name));
        } else if (httpFailure->isStatus(429)) {
            ui->showInfoNotice(texts->pairing().waitingForApproval(name));
        } else if (httpFailure->kind() == HttpError::Kind::connection) {
            // A failed connection does not prove that the device is offline. If it answers the
            // recheck, the error text itself is shown; otherwise, or when no recheck is available,
            // the notice says it is offline.
            bool answered = false;
            if (m_deps.nearby)
                answered = co_await m_deps.nearby->recheckDevice(device);
            if (ui->isRootMounted())
                ui->showErrorNotice(answered ? *failure : texts->captureTab().deviceOffline(name));
        } else {
            // Any other request failure, a refused certificate or a time-out included.
            ui->showErrorNotice(name + QStringLiteral(": ") + *failure);
        }
        co_return;
    }

    log(QStringLiteral("[TCP] Pairing response from %1: %2")
            .arg(device.alias)
            .arg(response.status));
    if (response.status != 200) {
        if (ui->isRootMounted())
            ui->showErrorNotice(texts->pairingErrors().pairingFailedCode(response.status, name));
        co_return;
    }
    const std::optional<PairDto> answer = decodePairAnswer(response);
    if (!answer) {
        if (ui->isRootMounted())
            ui->showErrorNotice(texts->pairingErrors().pairingInvalidResponse(name));
        co_return;
    }
    // The body must name the same fingerprint the request was meant for; otherwise the record
    // would join one device's certificate with another's pairing id.
    if (answer->info.fingerprint.toLower() != fingerprint) {
        log(QStringLiteral("[TCP] Pairing fingerprint mismatch from %1: expected %2, got %3")
                .arg(loggedPeerField(device.alias), device.fingerprint,
                     loggedPeerField(answer->info.fingerprint)));
        if (ui->isRootMounted())
            ui->showErrorNotice(texts->pairingErrors().pairingInvalidResponse(name));
        co_return;
    }
    record.pairId = answer->pairId;
    auto favorites = m_deps.favorites;
    co_await favorites->saveFavorite(record);
    if (ui->isRootMounted())
        ui->showInfoNotice(texts->pairing().pairedWith(name));
}

// When this turns into a pairing, the capture is not sent afterwards, even if the pairing
// succeeds; it has to be asked for again.
QCoro::Task<> SendNotifier::requestCapture(int captureMode, std::optional<FavoriteDevice> record,
                                           std::optional<int> monitor, Device device) {
    if (!record || !record->pairId) {
        co_await sendPairRequest(device, true);
        co_return;
    }
    // The fresh capture id goes out with the request and is registered below, so that a later
    // failure notify can be matched to this capture.
    const CaptureDto dto{*record->pairId, newRandomId(), captureMode, monitor,
                         m_deps.includeCursor()};
    const QString name = isolatedValue(currentAppLocale(), record->displayName());

    const QString mode = captureMode != 0 ? QStringLiteral("WINDOW") : QStringLiteral("SCREEN");
    log(QStringLiteral("[TCP] Sending /CAPTURE:%1 to %2, %3").arg(mode, device.alias, device.ip));
    auto client = m_deps.longClient;
    auto request = PostRequest::withJson(toJson(dto));
    request.cancelToken = std::make_shared<CancelToken>();
    m_deps.registry->expectFingerprint(device.fingerprint, device.ip, device.port);

    // Kept for after the try block, as showing the failure awaits and a catch handler may not.
    std::optional<HttpError> failure;
    try {
        const QUrl url = peerUrl(ApiRoute::capture, device.ip, device.port);
        const HttpResponse response = co_await client->post(url, request);
        log(QStringLiteral("[TCP] Capture response from %1: %2")
                .arg(device.alias)
                .arg(response.status));
        // Registered only once the post has returned without an exception, so a refused capture
        // leaves nothing waiting. The record's own id is passed, not the pairing id sent in the
        // request.
        if (m_deps.pendingCaptures)
            m_deps.pendingCaptures->expect(dto.captureId, record->id, record->displayName(),
                                           device.alias);
    } catch (const HttpError& error) {
        failure = error;
    } catch (const std::exception& error) {
        // Not a failure of the request itself: only the log hears of it.
        log(QStringLiteral("[TCP] Error /CAPTURE %1: %2")
                .arg(device.alias, describeHttpError(error)));
    }
    if (failure)
        co_await showCaptureFailure(*failure, name, device);
}

// The statuses mirror the refusals of handleCapture: 401 for an unknown pairing, 403 for a missing
// permission or a certificate that does not match, 409 while a session is open. Others, such as
// 413 or 429, reach the last branch and show the plain error text.
QCoro::Task<> SendNotifier::showCaptureFailure(HttpError error, QString name, Device device) {
    const QString text = describeHttpError(error);
    log(QStringLiteral("[TCP] Error /CAPTURE %1: %2").arg(device.alias, text));
    const auto texts = currentTranslations();
    // The screens may not exist (a start in the tray): then the log line is all there is.
    auto ui = m_deps.ui;
    if (error.isStatus(401)) {
        if (ui->isRootMounted())
            ui->showErrorNotice(texts->captureErrors().notPaired(name));
        // The desktop no longer knows this pairing: offer a new one, whatever the screens do.
        co_await waitOnTimer(m_deps.timers, kPairAfterNotPaired);
        // Asks for confirmation again, so with the screens present no pairing request leaves
        // without the user's consent.
        co_await sendPairRequest(device, true);
    } else if (error.isStatus(403)) {
        if (ui->isRootMounted())
            ui->showErrorNotice(texts->captureErrors().capturePermissionMissing(name));
    } else if (error.isStatus(409)) {
        if (ui->isRootMounted())
            ui->showErrorNotice(texts->captureErrors().blockedBySession(name));
    } else if (error.kind() == HttpError::Kind::connection) {
        bool answered = false;
        if (m_deps.nearby)
            answered = co_await m_deps.nearby->recheckDevice(device);
        if (ui->isRootMounted())
            ui->showErrorNotice(answered ? text : texts->captureTab().deviceOffline(name));
    } else if (ui->isRootMounted()) {
        ui->showErrorNotice(text);
    }
}

} // namespace gp
