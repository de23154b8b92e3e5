#pragma once
// Log lines that datagrams cause, bounded: anyone on the network can send thousands of bad
// datagrams a second, so each source address gets its first line a minute and a count of the
// rest at the minute's end, and sources beyond a handful share one count.

#include "foundation/timing/clock.h"
#include "foundation/timing/one_shot_timer.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace gp {

class BadDatagramLog {
public:
    static constexpr std::chrono::seconds kWindow{60};
    // Sources that get lines of their own within one minute; the others are counted together.
    static constexpr int kMaxSources = 16;

    BadDatagramLog(std::shared_ptr<const Clock> clock, TimerFactory timers,
                   std::function<void(const QString&)> write);

    // Writes `line`, caused by a datagram from `source`, or counts it when that source (or the
    // shared count) had its line within the minute.
    void report(const QString& source, const QString& line);

private:
    struct Window {
        Clock::TimePoint start;
        qint64 suppressed = 0;
    };
    void startWindow(Window& window, Clock::TimePoint now);
    // Writes the counts of the minutes that have ended and forgets those sources.
    void flushEnded();
    void armTimer();

    std::shared_ptr<const Clock> m_clock;
    TimerFactory m_timers;
    std::function<void(const QString&)> m_write;
    std::unique_ptr<OneShotTimer> m_timer;
    QHash<QString, Window> m_sources;
    std::optional<Window> m_others;
};

} // namespace gp
