#include "foundation/async/shared_completion.h"

namespace gp::detail {

bool CompletionCore::finish(std::exception_ptr error) {
    if (m_done)
        return false;
    m_done = true;
    m_error = std::move(error);
    if (m_waiters.empty())
        return true;
    // The queued call keeps this core alive until it has run, so a waiter that drops the last
    // copy of the completion does not destroy the context while the call is being delivered.
    QMetaObject::invokeMethod(
        &m_context,
        [self = shared_from_this(), waiters = std::exchange(m_waiters, {})] {
            for (const auto waiter : waiters)
                waiter.resume();
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace gp::detail
