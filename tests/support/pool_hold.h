#pragma once
// Keeps threads of a pool busy until the test lets them go, so that work started meanwhile
// waits in the pool's queue. The waiting tasks own their semaphore with the hold: a task that
// was let go is still inside the semaphore while it wakes, which on a busy machine can be after
// the test's own frame is gone (a semaphore on that frame then hangs or corrupts the stack).
// Going out of scope lets them go too, so a failed assertion leaves no pool waiting forever.
//
//     test::PoolHold hold(provider->pool(), 2);   // both decoders busy
//     ...                                          // requests queue up
//     hold.release();

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace gp::test {

class PoolHold {
public:
    PoolHold(QThreadPool& pool, int threads) : m_held(threads) {
        for (int i = 0; i < threads; ++i)
            pool.start([gate = m_gate] { gate->acquire(); });
    }
    ~PoolHold() { release(); }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

    void release() {
        m_gate->release(m_held);
        m_held = 0;
    }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_held;
};

} // namespace gp::test
