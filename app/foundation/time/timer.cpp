/*
 * Wraps a QTimer whose timeout runs the stored callback. Each start() replaces callback, interval
 * and mode together.
 */
#include "foundation/time/timer.h"

#include <QTimer>

namespace gp {

namespace {
class QtTimer final : public Timer {
public:
    void start(std::chrono::milliseconds interval, bool periodic,
               std::function<void()> callback) override {
        m_callback = std::move(callback);
        // Connections add up: without this, a timer started three times would run its callback
        // three times per timeout.
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        m_timer.setSingleShot(!periodic);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Copy first: the callback may restart or destroy this timer.
            auto callback = m_callback;
            // From here on only the local copy is used, since the call may have destroyed the
            // members.
            if (callback)
                callback();
        });
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};
} // namespace

std::unique_ptr<Timer> QtTimerFactory::createTimer() {
    return std::make_unique<QtTimer>();
}

std::shared_ptr<TimerFactory> qtTimerFactory() {
    static const auto factory = std::make_shared<QtTimerFactory>();
    return factory;
}

} // namespace gp
