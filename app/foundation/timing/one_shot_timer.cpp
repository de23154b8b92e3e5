/*
 * Wraps a single-shot QTimer connected once, in the constructor, so start() only swaps the
 * callback and restarts the countdown. The callback is held only while a shot is pending.
 */
#include "foundation/timing/one_shot_timer.h"

#include <QObject>
#include <QTimer>

namespace gp {

namespace {
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Moved out first: the callback may start this timer again.
            auto callback = std::move(m_callback);
            // A moved-from std::function has an unspecified value, so it is emptied here; doing it
            // after the call would wipe a callback set by a nested start().
            m_callback = nullptr;
            if (callback)
                callback();
        });
    }

    void start(std::chrono::milliseconds delay, std::function<void()> callback) override {
        m_callback = std::move(callback);
        m_timer.start(delay);
    }
    void stop() override {
        m_timer.stop();
        m_callback = nullptr;
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};
} // namespace

TimerFactory systemTimerFactory() {
    return [] { return std::make_unique<QtOneShotTimer>(); };
}

} // namespace gp
