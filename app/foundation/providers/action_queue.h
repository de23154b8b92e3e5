#pragma once
// Runs the actions of an action-driven notifier one after another: each waits until every
// action dispatched before it has finished, so each reduces the latest state and no update
// is lost between an action's read and its write.

#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
#include <deque>
#include <functional>

namespace gp {

class ActionQueue {
public:
    ActionQueue() = default;
    ActionQueue(const ActionQueue&) = delete;
    ActionQueue& operator=(const ActionQueue&) = delete;

    // Runs `step` when its turn comes; its result or exception goes to the caller. A failing
    // step does not hold up the ones after it.
    template <class T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> step) {
        co_await Turn{*this};
        Release release{*this};
        co_return co_await step();
    }

private:
    struct Turn {
        ActionQueue& queue;
        bool await_ready() {
            if (queue.m_busy)
                return false;
            queue.m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiting) { queue.m_waiting.push_back(waiting); }
        void await_resume() {}
    };
    struct Release {
        ActionQueue& queue;
        ~Release() { queue.handOver(); }
    };

    // Passes the turn to the next waiting action (on the next turn of the event loop, so it
    // never runs inside the end of the one before), or frees the queue.
    void handOver();

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
    // Context of the queued resumptions: they are dropped if the queue goes away.
    QObject m_context;
};

} // namespace gp
