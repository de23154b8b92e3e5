#pragma once
// Runs asynchronous tasks with at most `limit` of them at once and hands out their results in
// the order they complete. The results are one stream read by one consumer through next().
//
// A task that throws counts as no result. Cancel empties the queue; tasks already running
// finish, their results are dropped, and the first of them to end closes the stream. Dropping
// the pool does not cancel it: queued tasks still run, nobody reads their results.

#include "foundation/async/shared_completion.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace gp {

template <class T> class TaskPool {
public:
    using Thunk = std::function<QCoro::Task<T>()>;

    TaskPool(int limit, std::vector<Thunk> tasks) : m_state(std::make_shared<State>()) {
        m_state->limit = std::max(1, limit);
        m_state->queue.assign(std::make_move_iterator(tasks.begin()),
                              std::make_move_iterator(tasks.end()));
        if (m_state->queue.empty())
            m_state->close();
        // A worker counts as running before it starts: one that ends at once must not close
        // the stream while the others are still to come.
        while (!m_state->queue.empty() && m_state->running < m_state->limit && !m_state->closed) {
            ++m_state->running;
            worker(m_state);
        }
    }

    // The next result in completion order; none once the stream is closed.
    QCoro::Task<std::optional<T>> next() { return nextOf(m_state); }

    void cancel() {
        m_state->cancelled = true;
        m_state->queue.clear();
        if (m_state->running == 0)
            m_state->close();
    }

    int running() const { return m_state->running; }
    bool isClosed() const { return m_state->closed; }

private:
    struct State {
        std::deque<Thunk> queue;
        std::deque<T> results;
        int limit = 1;
        int running = 0;
        bool cancelled = false;
        bool closed = false;
        std::optional<SharedCompletion<>> wake;

        void notify() {
            if (wake)
                std::exchange(wake, std::nullopt)->complete();
        }
        void close() {
            if (closed)
                return;
            closed = true;
            notify();
        }
    };

    // Workers and the consumer hold the state, so it outlives a pool dropped early.
    static QCoro::Task<> worker(std::shared_ptr<State> state) {
        while (!state->queue.empty() && !state->cancelled) {
            Thunk task = std::move(state->queue.front());
            state->queue.pop_front();
            std::optional<T> result;
            try {
                result.emplace(co_await task());
            } catch (...) {
                // No result; the stream goes on with the other tasks.
            }
            if (state->cancelled || state->closed)
                break;
            if (result) {
                state->results.push_back(std::move(*result));
                state->notify();
            }
        }
        --state->running;
        if (state->cancelled || state->running == 0)
            state->close();
    }

    static QCoro::Task<std::optional<T>> nextOf(std::shared_ptr<State> state) {
        for (;;) {
            if (!state->results.empty()) {
                T result = std::move(state->results.front());
                state->results.pop_front();
                co_return result;
            }
            if (state->closed)
                co_return std::nullopt;
            if (!state->wake)
                state->wake.emplace();
            const SharedCompletion<> wake = *state->wake;
            co_await wake.wait();
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace gp
