#pragma once
// Timers as a dependency: rules with a time in them take a TimerFactory, so tests drive them
// with a fake timeline instead of waiting.

#include <chrono>
#include <functional>
#include <memory>

namespace gp {

// A single-shot timer: start() replaces any pending shot; the callback runs on the event loop.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using TimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

// Timers of the Qt event loop.
TimerFactory systemTimerFactory();

} // namespace gp
