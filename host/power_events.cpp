#include "power_events.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace gp::host {

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

PowerEvents::PowerEvents(engine::Messenger& messenger, std::function<void(int)> exitNow,
                         QObject* parent)
    : QObject(parent), m_messenger(messenger), m_exitNow(std::move(exitNow)) {
    m_release.setSingleShot(true);
    m_release.setInterval(kSleepLockHold);
    connect(&m_release, &QTimer::timeout, this, [this] { m_lock = QDBusUnixFileDescriptor(); });
}

bool PowerEvents::watchLogind(QDBusConnection systemBus) {
    if (!systemBus.isConnected())
        return false;
    // Only the owner of logind's name is heard: a signal of the same shape from any other
    // sender on the bus is not a power event.
    const bool sleep =
        systemBus.connect(kLogindService, kLogindPath, kLogindManager,
                          QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    const bool shutdown = systemBus.connect(kLogindService, kLogindPath, kLogindManager,
                                            QStringLiteral("PrepareForShutdown"), this,
                                            SLOT(onPrepareForShutdown(bool)));
    m_systemBus = systemBus;
    takeSleepLock();
    return sleep && shutdown;
}

void PowerEvents::takeSleepLock() {
    if (!m_systemBus || m_lock.isValid())
        return;
    auto call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                               QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:shutdown") << QStringLiteral("Glanceport")
         << QStringLiteral("Tell the devices nearby before the computer sleeps")
         << QStringLiteral("delay");
    const int request = ++m_lockRequest;
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                // No logind (a CI machine, a container): sleep simply is not delayed.
                if (reply.isError() || request != m_lockRequest)
                    return;
                m_lock = reply.value();
            });
}

void PowerEvents::requestTerminate() {
    const QString channel = QString::fromLatin1(engine::kPowerEventChannel);
    if (m_messenger.listenerCount(channel) > 0)
        m_messenger.sendEvent(channel, QStringLiteral("terminate_app"));
    else
        m_exitNow(0);
}

void PowerEvents::onPrepareForSleep(bool start) {
    if (!start) {
        send(QStringLiteral("woke_up"));
        // A wake within the hold keeps the lock it has.
        m_release.stop();
        takeSleepLock();
        return;
    }
    send(QStringLiteral("sleep"));
    // The app sends its announcement from this event; the lock lets it leave first. A lock
    // still being asked for is dropped when it comes.
    ++m_lockRequest;
    m_release.start();
}

void PowerEvents::onPrepareForShutdown(bool start) {
    // The announcement comes again with false when a shutdown is cancelled; nothing to undo.
    if (start)
        requestTerminate();
}

void PowerEvents::send(const QString& event) {
    m_messenger.sendEvent(QString::fromLatin1(engine::kPowerEventChannel), event);
}

} // namespace gp::host
