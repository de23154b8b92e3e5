#pragma once
// A result that any number of coroutines can await: it completes once, with a value or a
// failure. Waiters never resume inside complete() or fail(): their continuations may drop the
// very object that completed it, so they run from the event loop, after the completing code
// has returned. A copy shares the same completion; equality tells whether two copies do.

#include <QObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace gp {

namespace detail {

class CompletionCore : public std::enable_shared_from_this<CompletionCore> {
public:
    virtual ~CompletionCore() = default;
    bool isDone() const { return m_done; }
    const std::exception_ptr& error() const { return m_error; }
    void addWaiter(std::coroutine_handle<> waiter) { m_waiters.push_back(waiter); }
    // Marks the completion done and resumes its waiters from the event loop. Later calls are
    // ignored: the first outcome holds.
    bool finish(std::exception_ptr error);

private:
    QObject m_context;
    bool m_done = false;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace detail

template <class T = void> class SharedCompletion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State final : detail::CompletionCore {
        std::optional<Stored> value;
    };

public:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->isDone(); }
        void await_suspend(std::coroutine_handle<> waiter) { state->addWaiter(waiter); }
        // Every waiter gets its own copy of the value, or the failure raised again.
        T await_resume() const {
            if (state->error())
                std::rethrow_exception(state->error());
            if constexpr (!std::is_void_v<T>)
                return *state->value;
        }
    };

    SharedCompletion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->isDone(); }

    template <class U = T>
    requires std::is_void_v<U>
    void complete() {
        if (!m_state->isDone())
            m_state->value.emplace();
        m_state->finish(nullptr);
    }
    template <class U = T>
    requires(!std::is_void_v<U>) void complete(U value) {
        if (!m_state->isDone())
            m_state->value.emplace(std::move(value));
        m_state->finish(nullptr);
    }
    void fail(std::exception_ptr error) { m_state->finish(std::move(error)); }

    // co_await completion.wait(): the value, or the failure thrown.
    Awaiter wait() const { return Awaiter{m_state}; }

    bool operator==(const SharedCompletion& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace gp
