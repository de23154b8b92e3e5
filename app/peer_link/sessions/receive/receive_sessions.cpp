/*
 * Holds the one receive session in the server's state and ends it when it is cancelled, idles,
 * runs too long or completes. The slot is emptied as a queued step; the watch, progress and
 * full-disk mark are then cleared under the session's id. Activity refreshes a timestamp that a
 * periodic timer checks, and a tick past a limit starts that same cancel. A completed session is
 * copied into a follow-up on the event loop, which frees the slot before it shows at most one of a
 * viewer, a notice or an error.
 */
#include "peer_link/sessions/receive/receive_sessions.h"

#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "foundation/files/file_saver.h"
#include "peer_link/server/server_routes.h"

#include <QTimer>

namespace gp {

ReceiveSessions::ReceiveSessions(ServerContext& context, RateLimiter& transferLimiter,
                                 ReceiveSessionServices services)
    : m_context(context), m_transferLimiter(transferLimiter), m_services(std::move(services)) {}

// Returns a copy, so an edit to it takes effect only through storeSession.
ReceiveSessions::Session ReceiveSessions::currentSession() const {
    const auto state = m_context.optionalState();
    return state ? state->session : std::nullopt;
}

void ReceiveSessions::storeSession(Session session) {
    if (!m_context.optionalState())
        return;
    m_context.update([&](ServerState state) {
        state.session = std::move(session);
        return state;
    });
}

void ReceiveSessions::log(const QString& line) const {
    if (m_services.networkLog)
        m_services.networkLog(line);
}

qint64 ReceiveSessions::nowMillis() const { return m_services.now().msecsSinceEpoch(); }

QCoro::Task<> ReceiveSessions::cancelReceiveSession(std::optional<QString> sessionId) {
    std::function<QCoro::Task<Session>(Session)> step =
        [this, sessionId](Session current) -> QCoro::Task<Session> {
        // With an id that is not the current session's, the slot stays as it is, so a late cancel
        // cannot end the session that followed.
        if (!current || (sessionId && *sessionId != current->sessionId))
            co_return std::nullopt;
        storeSession(std::nullopt);
        co_return current;
    };
    const Session removed = co_await runSessionStep<Session>(std::move(step));
    if (removed) {
        stopSessionWatch(removed->sessionId);
        m_services.progress().removeSessionProgress(removed->sessionId);
        m_outOfSpace.remove(removed->sessionId);
    } else if (sessionId) {
        // Nothing was removed, yet a watch still running for this id has to end.
        stopSessionWatch(*sessionId);
    }
}

void ReceiveSessions::removeUploadLeftovers() {
    const Logger& log = Logger::get(QStringLiteral("FileSaver"));
    try {
        // Inside the class the bare name finds the member, which takes no argument; the qualifier
        // reaches the free function.
        const int removed = gp::removeUploadLeftovers(m_services.storageFolder());
        log.fine(
            QStringLiteral("Unfinished uploads removed from the storage folder: %1").arg(removed));
    } catch (const std::exception& e) {
        log.warning(QStringLiteral("Unfinished uploads were not looked for"), errorText(e));
    }
}

// --- inactivity watch ---------------------------------------------------------------------

void ReceiveSessions::touchSessionWatch(const QString& sessionId) {
    m_watchedId = sessionId;
    m_lastActivity = m_services.now();
    // A running timer is not restarted, so the limit is noticed only at a tick. With ticks every
    // 30 s and the last activity at 10 s, the tick at 120 s sees 110 s idle and passes; the one at
    // 150 s sees 140 s and ends the session.
    if (m_watchTimer && m_watchTimer->isActive())
        return;
    if (!m_watchTimer)
        m_watchTimer = m_services.timers();
    m_watchTimer->start(kWatchInterval, [this] { onWatchTick(); });
}

// The id must match, or cleaning up an old session would stop the watch of a newer one.
void ReceiveSessions::stopSessionWatch(const QString& sessionId) {
    if (!m_watchedId || *m_watchedId != sessionId)
        return;
    m_watchedId.reset();
    m_lastActivity.reset();
    m_sessionDeadline.reset();
    m_watchTimer.reset();
}

void ReceiveSessions::onWatchTick() {
    // The watch is periodic: the next tick is due whatever this one finds.
    m_watchTimer->start(kWatchInterval, [this] { onWatchTick(); });
    if (!m_watchedId || !m_lastActivity)
        return;
    const DateTime now = m_services.now();
    const qint64 idleMicros = now.usecsSinceEpoch - m_lastActivity->usecsSinceEpoch;
    // Reaching the deadline exactly counts as overdue; without a deadline only the idle limit
    // applies.
    const bool overdue = m_sessionDeadline && !(now < *m_sessionDeadline);
    if (overdue)
        log(QStringLiteral("[TCP] Ending the receive session: it took longer than its files "
                           "need at %1 KiB/s")
                .arg(kMinimumSessionRate / 1024));
    // The next tick is armed before this cancel because the cancel resets the timer, and arming it
    // afterwards could dereference null.
    if (overdue || idleMicros >= std::chrono::microseconds(kInactivityLimit).count())
        runDetached(cancelReceiveSession(*m_watchedId), QStringLiteral("Session watch"),
                    QStringLiteral("Server"));
}

// --- follow-up ----------------------------------------------------------------------------

void ReceiveSessions::scheduleSessionFinish(Session finished) {
    if (!finished)
        return;
    // A lone text message stays in the slot until the watch ends it.
    if (finished->files.size() == 1) {
        const FileDto& only = finished->files.first().file;
        if (only.fileType == FileType::text && only.preview)
            return;
    }
    // The session is copied because the slot may change before the event loop gets here. With
    // m_guard as context, a queued call is dropped once this object is destroyed.
    QTimer::singleShot(0, &m_guard, [this, session = *finished] {
        runDetached(finishSession(session), QStringLiteral("Session follow-up"),
                    QStringLiteral("Server"));
    });
}

QCoro::Task<> ReceiveSessions::finishSession(ReceiveSessionState session) {
    std::optional<QString> id = session.sessionId;
    // Taken before the cancel, which removes the same mark.
    const bool outOfSpace = m_outOfSpace.remove(session.sessionId);
    co_await cancelReceiveSession(std::move(id));
    ReceiveScreens& screens = m_services.screens();
    if (!screens.isRootMounted())
        co_return;
    screens.popToFirstRoute();
    // A session in which no file arrived added nothing: its failure is shown instead of an empty
    // viewer or an "added" notice; a full disk in the app's words, as no system text says it
    // in the user's language.
    std::optional<QString> failure;
    bool arrived = false;
    for (const ReceivingFile& file : session.files) {
        arrived = arrived || file.status == FileStatus::finished;
        // Files are visited in order of their id, so the first failure in that order supplies the
        // text.
        if (!failure && file.status == FileStatus::failed && file.errorMessage)
            failure = file.errorMessage;
    }
    // One finished file is enough to skip the errors: with one finished and two failed, the user
    // gets the viewer or the notice.
    if (!arrived) {
        if (outOfSpace)
            screens.showErrorSnackBar(m_services.notEnoughSpaceText());
        else if (failure)
            screens.showErrorSnackBar(*failure);
        co_return;
    }
    if (m_services.previewCaptures()) {
        openViewer(session.sender);
        co_return;
    }
    const auto [text, action] = m_services.addedNoticeTexts();
    screens.showInfoSnackBar(text, action, [this, sender = session.sender] { openViewer(sender); });
}

// Shows what the gallery holds from this sender at the time of the call, earlier sessions
// included.
void ReceiveSessions::openViewer(const Device& sender) {
    QList<GalleryItem> items;
    for (const auto& item : m_services.gallery().state())
        if (!item.isInTrash() && item.fingerprint == sender.fingerprint)
            items.push_back(item);
    m_services.screens().openImageViewer(items, sender.fingerprint, 0);
}

} // namespace gp
