#pragma once
// Timers as a dependency: the owner asks a factory for them, tests hand in one they fire.

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace gp {

// One timer, stopped when destroyed. The callback runs on the event loop, never inside start().
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(std::chrono::milliseconds interval, bool periodic,
                       std::function<void()> callback) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> createTimer() = 0;
};

// Timers of the Qt event loop.
class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<Timer> createTimer() override;
};

std::shared_ptr<TimerFactory> qtTimerFactory();

} // namespace gp
