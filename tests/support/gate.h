#pragma once
// A gate that a test opens: coroutines that await it before it opens wait, on the event loop,
// until the test says so; once open it lets everyone through at once. Orders overlapping work
// without waiting a fixed time.

#include "foundation/async.h"

#include <QObject>

#include <coroutine>
#include <utility>
#include <vector>

namespace gp::test {

class Gate {
public:
    bool isOpen() const { return m_open; }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

    void open() {
        m_open = true;
        for (const auto handle : std::exchange(m_waiting, {}))
            queueResumption(&m_context, handle);
    }

    auto operator co_await() {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const { return gate.m_open; }
            void await_suspend(std::coroutine_handle<> handle) { gate.m_waiting.push_back(handle); }
            void await_resume() const {}
        };
        return Awaiter{*this};
    }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiting;
    QObject m_context; // resumptions not yet run are dropped with the gate
};

} // namespace gp::test
