/*
 * Detaches tasks and moves resumptions to later turns of the event loop. Both ways of detaching
 * end in guarded, which owns the task and its texts by value, so they outlive the caller, and
 * which logs an escaping exception as a warning.
 */
#include "foundation/async.h"

#include "foundation/logging/logger.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace gp {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what, QString loggerName) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        Logger::get(loggerName).warning(what, QString::fromUtf8(e.what()));
    } catch (...) {
        Logger::get(loggerName).warning(what, QStringLiteral("unknown error"));
    }
}
} // namespace

void runDetached(QCoro::Task<> task, QString what, QString loggerName) {
    // Dropping the returned task detaches it; the coroutine frees itself when it ends.
    guarded(std::move(task), std::move(what), std::move(loggerName));
}

QCoro::Task<> delayMillis(int milliseconds) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(milliseconds));
}

void queueResumption(QObject* context, std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void runDetachedFromEventLoop(std::function<QCoro::Task<>()> start, QString what,
                              QString loggerName) {
    // Captures nothing: the lambda object dies when this function returns, while the coroutine's
    // own parameter lives on in its frame.
    auto later = [](std::function<QCoro::Task<>()> make) -> QCoro::Task<> {
        co_await resumeFromEventLoop();
        co_await make();
    };
    runDetached(later(std::move(start)), std::move(what), std::move(loggerName));
}

QCoro::Task<> finishedFromEventLoop(QNetworkReply* reply) {
    // A finished reply does not emit the signal again, so awaiting it here would hang.
    if (reply->isFinished())
        co_await resumeFromEventLoop();
    else
        co_await signalFromEventLoop(reply, &QNetworkReply::finished);
}

} // namespace gp
