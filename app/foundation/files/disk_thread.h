#pragma once
// File work (an upload's writes and flushes, an import's copies) on a thread of its own: while
// the disk takes a piece, the event loop goes on reading the network and drawing the window.

#include <QFuture>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <functional>

namespace gp {

class DiskThread {
public:
    DiskThread();
    // Waits for a job still running.
    ~DiskThread();

    // Runs `job` on the thread and answers what it returned (0, or an errno value).
    QCoro::Task<int> run(std::function<int()> job);
    // Queues `job` without waiting for it: jobs run one at a time, in the order they came.
    QFuture<int> start(std::function<int()> job);

private:
    QThreadPool m_pool;
};

} // namespace gp
