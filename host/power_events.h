#pragma once
// The sleep, wake and terminate component: tells the app library when the machine goes to
// sleep, wakes up, or the app is asked to quit.

#include "glanceport/engine/messenger.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace gp::host {

class PowerEvents : public QObject {
    Q_OBJECT
public:
    // `exitNow` ends the process when nobody in the app library listens yet.
    PowerEvents(engine::Messenger& messenger, std::function<void(int)> exitNow,
                QObject* parent = nullptr);

    // How long after "sleep" the delay lock is kept, so the app can tell its peers first.
    static constexpr std::chrono::milliseconds kSleepLockHold{500};

    // Follows logind's sleep and shutdown announcements on the given system bus and holds a
    // delay lock on sleep and shutdown, taken again after every wake; false when the bus
    // cannot be reached (the app then hears no sleep events). Without logind on the bus
    // nothing is held and nothing is logged.
    bool watchLogind(QDBusConnection systemBus);
    bool holdsSleepLock() const { return m_lock.isValid(); }

public slots:
    // A request to quit (a signal, a shutdown): the app library's "terminate_app" event, or
    // the end of the process with code 0 while no handler is subscribed.
    void requestTerminate();

private slots:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);

private:
    void send(const QString& event);
    void takeSleepLock();

    engine::Messenger& m_messenger;
    std::function<void(int)> m_exitNow;
    std::optional<QDBusConnection> m_systemBus;
    QDBusUnixFileDescriptor m_lock;
    QTimer m_release;
    // Counts the locks asked for, so an answer that comes after a newer request is dropped.
    int m_lockRequest = 0;
};

} // namespace gp::host
