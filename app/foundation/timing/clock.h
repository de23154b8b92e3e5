#pragma once
// The current time as a dependency, so rules with a time in them can be tested without waits.

#include <chrono>
#include <memory>

namespace gp {

// Monotonic time: lapses and limits never move when the wall clock is changed.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// The one system clock of the process.
inline std::shared_ptr<const Clock> systemClock() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

// A clock that moves only when told to (tests, benchmarks).
class ManualClock final : public Clock {
public:
    TimePoint now() const override { return m_now; }
    void advance(std::chrono::steady_clock::duration by) { m_now += by; }

private:
    TimePoint m_now = TimePoint{} + std::chrono::hours(1);
};

} // namespace gp
