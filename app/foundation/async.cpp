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

} // namespace gp
