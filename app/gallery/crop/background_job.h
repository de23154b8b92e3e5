#pragma once
// Runs one job on a worker of the global pool and lets the UI thread await its answer; an
// exception of the job is thrown again to the awaiting coroutine. The job gets its inputs by
// value and shares nothing with the UI thread.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace gp {

// A job started at once; its answer is awaited later, or never (the job then finishes on its
// own and its answer is dropped).
template <typename T> class BackgroundJob {
public:
    explicit BackgroundJob(std::function<T()> job) {
        auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome>>>();
        m_future = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise, job = std::move(job)] {
            auto outcome = std::make_shared<Outcome>();
            try {
                outcome->value.emplace(job());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            promise->addResult(std::move(outcome));
            promise->finish();
        });
    }

    QCoro::Task<T> result() {
        QFuture<std::shared_ptr<Outcome>> future = m_future;
        const std::shared_ptr<Outcome> outcome = co_await future;
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        co_return *outcome->value;
    }

private:
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    QFuture<std::shared_ptr<Outcome>> m_future;
};

template <typename T> QCoro::Task<T> runInBackground(std::function<T()> job) {
    BackgroundJob<T> started(std::move(job));
    T value = co_await started.result();
    co_return value;
}

} // namespace gp
