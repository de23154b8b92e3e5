/*
 * Writes the first line from a source at once, then counts the following ones until that source's
 * window ends. Sources beyond the limit share one window of the same kind. Ended windows are
 * closed both by a one-shot timer and at the start of each report, so a late timer does not
 * stretch a window.
 */
#include "discovery/multicast/bad_datagram_log.h"

#include <algorithm>

namespace gp {

BadDatagramLog::BadDatagramLog(std::shared_ptr<const Clock> clock, TimerFactory timers,
                               std::function<void(const QString&)> write)
    : m_clock(std::move(clock)), m_timers(std::move(timers)), m_write(std::move(write)) {}

void BadDatagramLog::report(const QString& source, const QString& line) {
    const Clock::TimePoint now = m_clock->now();
    // A minute that ended while no timer ran (a timer that is late) is closed first.
    flushEnded();
    if (const auto found = m_sources.find(source); found != m_sources.end()) {
        ++found->suppressed;
        return;
    }
    // Sources that already have a window were handled above, so a full table affects newcomers
    // alone: with 16 windows open, a 17th source opens the shared one.
    if (m_sources.size() >= kMaxSources) {
        if (m_others) {
            ++m_others->suppressed;
            return;
        }
        m_others.emplace();
        startWindow(*m_others, now);
        m_write(line);
        return;
    }
    startWindow(m_sources[source], now);
    m_write(line);
}

void BadDatagramLog::startWindow(Window& window, Clock::TimePoint now) {
    window.start = now;
    window.suppressed = 0;
    armTimer();
}

void BadDatagramLog::flushEnded() {
    const Clock::TimePoint now = m_clock->now();
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if (now - it->start < kWindow) {
            ++it;
            continue;
        }
        if (it->suppressed > 0)
            m_write(QStringLiteral("[UDP] %1 more bad datagrams from %2 in the last minute")
                        .arg(it->suppressed)
                        .arg(it.key()));
        it = m_sources.erase(it);
    }
    if (m_others && now - m_others->start >= kWindow) {
        if (m_others->suppressed > 0)
            m_write(QStringLiteral("[UDP] %1 more bad datagrams from other addresses in the last "
                                   "minute")
                        .arg(m_others->suppressed));
        m_others.reset();
    }
}

void BadDatagramLog::armTimer() {
    // A running timer can stay as it is: windows have equal length, so a new one ends no earlier
    // than those already waited for.
    if (m_timer && m_timer->isActive())
        return;
    std::optional<Clock::TimePoint> earliest;
    for (const Window& window : std::as_const(m_sources))
        earliest = earliest ? std::min(*earliest, window.start) : window.start;
    if (m_others)
        earliest = earliest ? std::min(*earliest, m_others->start) : m_others->start;
    if (!earliest)
        return;
    if (!m_timer)
        m_timer = m_timers();
    // Rounded up so the timer does not fire before the window ends: 0.4 ms left becomes 1 ms. An
    // overdue window gives zero.
    const auto delay = std::max(
        std::chrono::milliseconds(0),
        std::chrono::ceil<std::chrono::milliseconds>(*earliest + kWindow - m_clock->now()));
    m_timer->start(delay, [this] {
        flushEnded();
        // Arms again for windows still open; with none left, no timer is started.
        armTimer();
    });
}

} // namespace gp
