#include "bounded_calls.h"

#include <QMetaObject>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace gp::host {

namespace {
// How long the owner waits at its end for a thread that is not stuck.
constexpr std::chrono::milliseconds kEndWait{100};
} // namespace

// What the thread shares with its owner; the thread keeps it alive when the owner goes first.
struct BoundedCalls::Shared {
    struct Job {
        quint64 id;
        std::function<void()> work;
        std::shared_ptr<std::atomic<bool>> expired;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Job> jobs;
    BoundedCalls* owner = nullptr; // null once the owner has gone
    bool stop = false;
    bool exited = false;
};

BoundedCalls::BoundedCalls(std::chrono::milliseconds bound, QObject* parent)
    : QObject(parent), m_bound(bound), m_shared(std::make_shared<Shared>()) {
    m_shared->owner = this;
    m_thread = std::thread([shared = m_shared] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
            if (shared->stop)
                break;
            Shared::Job job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            if (job.expired->load())
                continue;
            lock.unlock();
            job.work();
            lock.lock();
            // Posted under the lock: the owner cannot be going away meanwhile, and events
            // posted to it before it goes are dropped with it.
            if (BoundedCalls* owner = shared->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, id = job.id] { owner->finish(id, true); }, Qt::QueuedConnection);
        }
        shared->exited = true;
        shared->ended.notify_all();
    });
}

BoundedCalls::~BoundedCalls() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->owner = nullptr;
    m_shared->wake.notify_all();
    const bool exited = m_shared->ended.wait_for(lock, kEndWait, [&] { return m_shared->exited; });
    lock.unlock();
    if (exited)
        m_thread.join();
    else
        m_thread.detach();
}

void BoundedCalls::runErased(std::function<void()> work, std::function<void(bool)> done) {
    const quint64 id = m_nextId++;
    auto expired = std::make_shared<std::atomic<bool>>(false);
    m_waiting.emplace(id, Waiting{std::move(done), expired});
    QTimer::singleShot(m_bound, this, [this, id] { finish(id, false); });
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->jobs.push_back({id, std::move(work), std::move(expired)});
    }
    m_shared->wake.notify_one();
}

void BoundedCalls::finish(quint64 id, bool finished) {
    const auto it = m_waiting.find(id);
    if (it == m_waiting.end())
        return;
    Waiting waiting = std::move(it->second);
    m_waiting.erase(it);
    if (!finished)
        waiting.expired->store(true);
    waiting.done(finished);
}

} // namespace gp::host
