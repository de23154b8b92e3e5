/*
 * Passes the turn on while m_busy stays true, so a run() arriving before the queued resume still
 * waits.
 */
#include "foundation/serial_task_queue.h"

#include <QMetaObject>

namespace gp {

void SerialTaskQueue::handOver() {
    if (m_waiters.empty()) {
        m_busy = false;
        return;
    }
    const auto next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace gp
