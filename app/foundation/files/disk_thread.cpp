/*
 * Runs file jobs one after another on a single pool thread and hands each result back through a
 * future.
 */
#include "foundation/files/disk_thread.h"

#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <memory>

namespace gp {

DiskThread::DiskThread() {
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("DiskThread"));
}

DiskThread::~DiskThread() {
    m_pool.waitForDone();
}

QFuture<int> DiskThread::start(std::function<int()> job) {
    // A QPromise cannot be copied, so the job shares it by pointer, which also keeps it alive
    // after this method returns.
    auto promise = std::make_shared<QPromise<int>>();
    QFuture<int> done = promise->future();
    promise->start();
    m_pool.start([promise, job = std::move(job)] {
        promise->addResult(job());
        promise->finish();
    });
    return done;
}

QCoro::Task<int> DiskThread::run(std::function<int()> job) {
    const int result = co_await start(std::move(job));
    co_return result;
}

} // namespace gp
