#pragma once
// Avahi's main-loop interface on the Qt event loop: its watches are socket notifiers and its
// timeouts single-shot timers. Avahi frees a watch or a timeout from inside that watch's or
// timeout's own callback; such a one goes once the callback has returned, and its notifiers
// and timers are deleted from the event loop. Every Avahi object made on this poll must be
// freed before the poll goes.

#include <avahi-common/watch.h>

#include <QSet>

namespace gp {

class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &m_api; }

    // For the C entry points.
    QSet<AvahiWatch*>& watches() { return m_watches; }
    QSet<AvahiTimeout*>& timeouts() { return m_timeouts; }

private:
    AvahiPoll m_api;
    QSet<AvahiWatch*> m_watches;
    QSet<AvahiTimeout*> m_timeouts;
};

} // namespace gp
