#pragma once
// Runs asynchronous steps one after another, in the order they were queued: a step starts only
// when every earlier step has ended, whether it succeeded or failed. Each step's result or
// error goes back to its own caller; a failed step never blocks the next one.

#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
#include <deque>
#include <functional>

namespace gp {

class SerialTaskQueue : public QObject {
public:
    using QObject::QObject;

    template <class T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> step) {
        co_await Turn{this};
        const Release release{this};
        co_return co_await step();
    }

    // Whether a step runs or waits.
    bool isBusy() const { return m_busy; }

private:
    struct Turn {
        SerialTaskQueue* queue;
        bool await_ready() const noexcept {
            if (queue->m_busy)
                return false;
            queue->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { queue->m_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    struct Release {
        SerialTaskQueue* queue;
        ~Release() { queue->handOver(); }
    };

    // Passes the turn to the next waiter from the event loop, so a long queue never nests.
    void handOver();

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace gp
