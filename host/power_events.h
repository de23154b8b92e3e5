#pragma once
// The sleep, wake and terminate component: tells the app library when the machine goes to
// sleep, wakes up, or the app is asked to quit.

#include "glanceport/engine/messenger.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace gp::host {

class PowerEvents : public QObject {
    Q_OBJECT
public:
    // `exitNow` ends the process when nobody in the app library listens yet.
    PowerEvents(engine::Messenger& messenger, std::function<void(int)> exitNow,
                QObject* parent = nullptr);

    // Follows logind's sleep and shutdown announcements on the given system bus; false when
    // the bus cannot be reached (the app then hears no sleep events).
    bool watchLogind(QDBusConnection systemBus);

public slots:
    // A request to quit (a signal, a shutdown): the app library's "terminate_app" event, or
    // the end of the process with code 0 while no handler is subscribed.
    void requestTerminate();

private slots:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);

private:
    void send(const QString& event);

    engine::Messenger& m_messenger;
    std::function<void(int)> m_exitNow;
};

} // namespace gp::host
