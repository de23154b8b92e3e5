#include "foundation/providers/action_queue.h"

#include "foundation/async.h"

namespace gp {

void ActionQueue::handOver() {
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn stays taken; it belongs to the next action from here on.
    const auto next = m_waiting.front();
    m_waiting.pop_front();
    queueResumption(&m_context, next);
}

} // namespace gp
