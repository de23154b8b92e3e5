#include "discovery/mdns/avahi_poll.h"

#include "foundation/async.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <algorithm>
#include <climits>

// The structures Avahi declares and leaves to the main loop to define.
struct AvahiWatch {
    gp::AvahiQtPoll* owner = nullptr;
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    gp::LaterDeleted<QSocketNotifier> read;
    gp::LaterDeleted<QSocketNotifier> write;
    int dispatching = 0;
    bool freed = false;
};

struct AvahiTimeout {
    gp::AvahiQtPoll* owner = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    gp::LaterDeleted<QTimer> timer;
    int dispatching = 0;
    bool freed = false;
};

namespace gp {

namespace {

void silence(QObject* object) {
    if (!object)
        return;
    object->disconnect();
    if (auto* notifier = qobject_cast<QSocketNotifier*>(object))
        notifier->setEnabled(false);
    if (auto* timer = qobject_cast<QTimer*>(object))
        timer->stop();
}

void applyEvents(AvahiWatch* w) {
    w->read->setEnabled(w->wanted & AVAHI_WATCH_IN);
    w->write->setEnabled(w->wanted & AVAHI_WATCH_OUT);
}

void dispatchWatch(AvahiWatch* w, AvahiWatchEvent event) {
    if (w->freed)
        return;
    w->happened = event;
    ++w->dispatching;
    w->callback(w, w->fd, event, w->userdata);
    --w->dispatching;
    w->happened = AvahiWatchEvent(0);
    if (w->freed && w->dispatching == 0)
        delete w;
}

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event,
                     AvahiWatchCallback callback, void* userdata) {
    auto* owner = static_cast<AvahiQtPoll*>(api->userdata);
    auto* w = new AvahiWatch;
    w->owner = owner;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    w->read.reset(new QSocketNotifier(fd, QSocketNotifier::Read));
    w->write.reset(new QSocketNotifier(fd, QSocketNotifier::Write));
    QObject::connect(w->read.get(), &QSocketNotifier::activated, w->read.get(),
                     [w] { dispatchWatch(w, AVAHI_WATCH_IN); });
    QObject::connect(w->write.get(), &QSocketNotifier::activated, w->write.get(),
                     [w] { dispatchWatch(w, AVAHI_WATCH_OUT); });
    applyEvents(w);
    owner->watches().insert(w);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent event) {
    w->wanted = event;
    applyEvents(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) {
    return w->happened;
}

void watchFree(AvahiWatch* w) {
    w->owner->watches().remove(w);
    silence(w->read.get());
    silence(w->write.get());
    w->freed = true;
    if (w->dispatching == 0)
        delete w;
}

// Avahi's times are absolute, on the clock of gettimeofday.
int millisecondsUntil(const timeval* tv) {
    timeval now{};
    gettimeofday(&now, nullptr);
    const long long ms = (long long)(tv->tv_sec - now.tv_sec) * 1000 +
                         ((long long)tv->tv_usec - now.tv_usec + 999) / 1000;
    return int(std::clamp<long long>(ms, 0, INT_MAX));
}

void dispatchTimeout(AvahiTimeout* t) {
    if (t->freed)
        return;
    ++t->dispatching;
    t->callback(t, t->userdata);
    --t->dispatching;
    if (t->freed && t->dispatching == 0)
        delete t;
}

void timeoutUpdate(AvahiTimeout* t, const timeval* tv) {
    if (tv)
        t->timer->start(millisecondsUntil(tv));
    else
        t->timer->stop();
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* owner = static_cast<AvahiQtPoll*>(api->userdata);
    auto* t = new AvahiTimeout;
    t->owner = owner;
    t->callback = callback;
    t->userdata = userdata;
    t->timer.reset(new QTimer);
    t->timer->setSingleShot(true);
    t->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(t->timer.get(), &QTimer::timeout, t->timer.get(), [t] { dispatchTimeout(t); });
    timeoutUpdate(t, tv);
    owner->timeouts().insert(t);
    return t;
}

void timeoutFree(AvahiTimeout* t) {
    t->owner->timeouts().remove(t);
    silence(t->timer.get());
    t->freed = true;
    if (t->dispatching == 0)
        delete t;
}

} // namespace

AvahiQtPoll::AvahiQtPoll() {
    m_api.userdata = this;
    m_api.watch_new = watchNew;
    m_api.watch_update = watchUpdate;
    m_api.watch_get_events = watchGetEvents;
    m_api.watch_free = watchFree;
    m_api.timeout_new = timeoutNew;
    m_api.timeout_update = timeoutUpdate;
    m_api.timeout_free = timeoutFree;
}

// Whatever Avahi left behind (nothing, when its objects were freed first).
AvahiQtPoll::~AvahiQtPoll() {
    for (AvahiWatch* w : QSet<AvahiWatch*>(m_watches))
        watchFree(w);
    for (AvahiTimeout* t : QSet<AvahiTimeout*>(m_timeouts))
        timeoutFree(t);
}

} // namespace gp
