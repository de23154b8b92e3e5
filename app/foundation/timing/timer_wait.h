#pragma once
// Waits on a timer of a factory, so tests move the wait on a fake timeline. The waiting
// coroutine resumes from the event loop, never inside the timer's callback.

#include "foundation/async.h"
#include "foundation/async/shared_completion.h"
#include "foundation/timing/one_shot_timer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <coroutine>

namespace gp {

inline QCoro::Task<> waitOnTimer(TimerFactory timers, std::chrono::milliseconds delay) {
    struct Wait {
        OneShotTimer& timer;
        std::chrono::milliseconds delay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            timer.start(delay, [waiting] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [waiting] { waiting.resume(); },
                    Qt::QueuedConnection);
            });
        }
        void await_resume() const noexcept {}
    };
    const std::unique_ptr<OneShotTimer> timer = timers();
    co_await Wait{*timer, delay};
}

namespace detail {
inline QCoro::Task<> settleCompletion(QCoro::Task<> task, SharedCompletion<bool> done) {
    try {
        co_await std::move(task);
        done.complete(true);
    } catch (...) {
        done.fail(std::current_exception());
    }
}
} // namespace detail

// Waits for `task` at most `bound` on a timer of the factory: true when it ended in time (its
// failure is thrown here), false when the time ran out first. A task still running then goes
// on in the background.
inline QCoro::Task<bool> finishesWithin(QCoro::Task<> task, TimerFactory timers,
                                        std::chrono::milliseconds bound) {
    SharedCompletion<bool> done;
    const std::unique_ptr<OneShotTimer> timer = timers();
    timer->start(bound, [done]() mutable { done.complete(false); });
    runDetached(detail::settleCompletion(std::move(task), done), QStringLiteral("A bounded task"));
    co_return co_await done.wait();
}

} // namespace gp
