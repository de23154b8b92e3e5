#pragma once
// Time that moves only when a test says so: timers made by timerFactory() fire from advance().

#include "foundation/timing/clock.h"
#include "foundation/timing/one_shot_timer.h"

#include <chrono>
#include <memory>

namespace gp::test {

class FakeTimeline {
public:
    FakeTimeline();
    ~FakeTimeline();
    FakeTimeline(const FakeTimeline&) = delete;
    FakeTimeline& operator=(const FakeTimeline&) = delete;

    std::chrono::milliseconds now() const;
    // Moves time forward, firing every due timer at its own deadline, earliest first.
    void advance(std::chrono::milliseconds by);
    TimerFactory timerFactory();
    // How many of its timers are running: a test waits on it for code that arms a timer when
    // something outside the timeline happened (bytes arrived).
    int runningTimers() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

// The clock of code under test, reading the timeline's time.
class TimelineClock final : public Clock {
public:
    explicit TimelineClock(const FakeTimeline& timeline) : m_timeline(timeline) {}
    TimePoint now() const override { return TimePoint{} + m_timeline.now(); }

private:
    const FakeTimeline& m_timeline;
};

} // namespace gp::test
