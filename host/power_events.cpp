#include "power_events.h"

namespace gp::host {

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

PowerEvents::PowerEvents(engine::Messenger& messenger, std::function<void(int)> exitNow,
                         QObject* parent)
    : QObject(parent), m_messenger(messenger), m_exitNow(std::move(exitNow)) {}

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
    return sleep && shutdown;
}

void PowerEvents::requestTerminate() {
    const QString channel = QString::fromLatin1(engine::kPowerEventChannel);
    if (m_messenger.listenerCount(channel) > 0)
        m_messenger.sendEvent(channel, QStringLiteral("terminate_app"));
    else
        m_exitNow(0);
}

void PowerEvents::onPrepareForSleep(bool start) {
    send(start ? QStringLiteral("sleep") : QStringLiteral("woke_up"));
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
