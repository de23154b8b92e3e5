#pragma once
// Calls that can block for good (on an X server that has stopped answering) run on a thread of
// their own, one after the other; each is answered on the owner's thread with its result, or
// with nothing once its bound has passed. The owner's thread never waits for them.

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace gp::host {

class BoundedCalls : public QObject {
    Q_OBJECT
public:
    explicit BoundedCalls(std::chrono::milliseconds bound, QObject* parent = nullptr);
    // Does not wait for a call that is stuck: its thread is left to end on its own.
    ~BoundedCalls() override;
    BoundedCalls(const BoundedCalls&) = delete;
    BoundedCalls& operator=(const BoundedCalls&) = delete;

    // Runs `work` on the calls' thread and then `done` here, once: with the result, or with
    // nothing when the bound passed first (a call still waiting then never runs).
    template <class T>
    void run(std::function<T()> work, std::function<void(std::optional<T>)> done) {
        auto result = std::make_shared<std::optional<T>>();
        runErased([work = std::move(work), result] { *result = work(); },
                  [done = std::move(done), result](bool finished) {
                      done(finished ? std::move(*result) : std::nullopt);
                  });
    }

private:
    void runErased(std::function<void()> work, std::function<void(bool finished)> done);
    void finish(quint64 id, bool finished);

    struct Shared;
    struct Waiting {
        std::function<void(bool)> done;
        std::shared_ptr<std::atomic<bool>> expired;
    };
    std::chrono::milliseconds m_bound;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    std::map<quint64, Waiting> m_waiting;
    quint64 m_nextId = 1;
};

} // namespace gp::host
