/*
 * Holds start-up callbacks until one event-loop turn after the root view reports itself complete.
 * That turn sets m_reached, drains the queue and then emits the signal, so callbacks queued by
 * then run before a coroutine suspended in wait() resumes.
 */
#include "screens/root/first_frame.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/logging/logger.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace gp {

void FirstFrame::onFirstFrame(std::function<void()> callback) {
    m_pending.push_back(std::move(callback));
    // m_scheduled lets several late registrations share one pending timer.
    if (m_reached && !m_scheduled) {
        m_scheduled = true;
        QTimer::singleShot(0, this, &FirstFrame::runPending);
    }
}

QCoro::Task<> FirstFrame::wait() {
    if (m_reached) {
        co_await delayMillis(0);
        co_return;
    }
    co_await qCoro(this, &FirstFrame::firstFrameReached);
}

void FirstFrame::rootViewCompleted() {
    if (m_completed)
        return;
    m_completed = true;
    // One turn of the event loop after the view is complete (its first paint, when shown, is
    // queued before this).
    QTimer::singleShot(0, this, [this] {
        m_reached = true;
        runPending();
        emit firstFrameReached();
    });
}

void FirstFrame::runPending() {
    m_scheduled = false;
    // Moved out first: a callback that registers another appends to m_pending, which must not grow
    // while it is iterated.
    auto callbacks = std::move(m_pending);
    m_pending.clear();
    for (auto& callback : callbacks) {
        try {
            callback();
        } catch (const std::exception& e) {
            Logger::get(QStringLiteral("Init"))
                .warning(QStringLiteral("A first-frame task failed"), errorText(e));
        }
    }
}

} // namespace gp
