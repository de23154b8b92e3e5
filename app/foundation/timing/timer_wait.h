#pragma once
// Waits on a timer of a factory, so tests move the wait on a fake timeline. The waiting
// coroutine resumes from the event loop, never inside the timer's callback.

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

} // namespace gp
