/*
 * Announces this device over UDP multicast and listens for the announcements of others. An
 * announcement opens a short-lived socket and sends its payload on each usable interface, while
 * the listener keeps one bound socket whose datagrams go to handleAnnouncement. Starting and
 * stopping pass through runExclusive, so one finishes before the next begins; announcements do not
 * queue there. Both sides share the settings, the cached interface list and the set of ports used
 * so far, which decides where an exit is announced. Burst sends and queued listener operations
 * check a QPointer after waiting, since the service may be gone by then.
 */
#include "discovery/multicast/multicast_service.h"

#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/timing/timer_wait.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace gp {

namespace {

const Logger& multicastLogger() {
    return Logger::get(QStringLiteral("Multicast"));
}

// Sockets go from the event loop: never inside one of their own signals.
void deleteSocketLater(QUdpSocket* socket) {
    if (!socket)
        return;
    // Disconnected before close() so that nothing the closing socket emits reaches the service.
    // Deferred deletion also keeps the old object allocated for a while, which readDatagrams
    // relies on when it compares socket pointers.
    socket->disconnect();
    socket->close();
    socket->deleteLater();
}

QString joinedOr(const QStringList& names, const QString& none) {
    return names.isEmpty() ? none : names.join(QStringLiteral(", "));
}

} // namespace

// m_badDatagrams takes its clock and timers from m_deps, so m_deps has to stay declared before it
// in the class.
MulticastService::MulticastService(Dependencies dependencies)
    : m_deps(std::move(dependencies)),
      m_badDatagrams(m_deps.clock, m_deps.timers, [this](const QString& line) { log(line); }),
      m_socket(nullptr, &deleteSocketLater) {
    // The chain starts completed; otherwise the first runExclusive would wait for a predecessor
    // that does not exist.
    m_chain.complete();
}

MulticastService::~MulticastService() = default;

void MulticastService::log(const QString& line) {
    if (m_deps.networkLog)
        m_deps.networkLog->addNetworkLogLine(line);
}

// Without a multicast port of its own, the group port follows the configured server port, not the
// port the server actually runs on.
quint16 MulticastService::groupPort(const SettingsState& settings) const {
    return quint16(settings.multicastPort.value_or(settings.port));
}

QList<quint16> MulticastService::exitPorts(const SettingsState& settings) const {
    // The group this device uses now comes first, then every group it used before in this
    // process: peers that heard it there must hear it leave.
    QList<quint16> ports{groupPort(settings)};
    const auto add = [&ports](int port) {
        // Keeps the first occurrence and drops values outside 1 to 65535 before the narrowing
        // cast. With no multicast port set, a current port of 6000, used ports 5000 and 6000 and a
        // paired device on 7000, the result is 6000, 5000, kDefaultPort, 7000.
        if (port >= 1 && port <= 65535 && !ports.contains(quint16(port)))
            ports << quint16(port);
    };
    for (const quint16 port : m_usedPorts)
        add(port);
    // A group port that follows the server port is each peer's own server port: the default
    // one, and those of the paired devices, which may have moved.
    if (!settings.multicastPort) {
        add(kDefaultPort);
        if (m_deps.pairedPorts)
            for (const int port : m_deps.pairedPorts())
                add(port);
    }
    return ports;
}

// A missing notifier counts as not discoverable, so neither ordinary announcements nor the
// listener start without one.
bool MulticastService::discoverable() {
    NearbyDevicesNotifier* nearby = m_deps.nearby ? m_deps.nearby() : nullptr;
    return nearby && nearby->isDiscoverable();
}

QCoro::Task<> MulticastService::wait(std::chrono::milliseconds delay) {
    return waitOnTimer(m_deps.timers, delay);
}

// Runs operations one at a time in call order. Each call takes the current tail of the chain, puts
// its own completion there before it first suspends, and then waits for the old tail. After that
// wait only locals are used, so the service may be destroyed meanwhile; the operation itself must
// check for that.
template <class T>
QCoro::Task<T> MulticastService::runExclusive(std::function<QCoro::Task<T>()> operation) {
    const SharedCompletion<> previous = m_chain;
    SharedCompletion<> mine;
    m_chain = mine;
    try {
        co_await previous.wait();
    } catch (...) {
        // An earlier operation's failure is its caller's.
    }
    std::exception_ptr failure;
    // A void operation stores a bool here, which lets both cases share the same code.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await operation();
            result = true;
        } else {
            result = co_await operation();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Completed on failure too, and before the rethrow: otherwise every later operation would wait
    // forever.
    mine.complete();
    if (failure)
        std::rethrow_exception(failure);
    // The optional holds a value at this point, because a failure has already been rethrown.
    if constexpr (!std::is_void_v<T>)
        co_return *result;
}

QByteArray MulticastService::buildAnnouncementPayload(bool exit) const {
    const QString fingerprint = m_deps.ownFingerprint();
    if (exit)
        return (QStringLiteral("G10|") + fingerprint + QStringLiteral("|exit")).toUtf8();
    // The running server's port wins over the configured one: configured 5000 but running on 5001
    // with fingerprint AB gives "G10|AB|5001".
    const int port = m_deps.serverPort().value_or(m_deps.settings().port);
    return (QStringLiteral("G10|") + fingerprint + QLatin1Char('|') + QString::number(port))
        .toUtf8();
}

// Needs at least one IPv4 address that is not loopback, so an interface with IPv6 alone is
// refused. The two name prefixes are refused whatever their addresses, in upper or lower case.
bool MulticastService::isUsableInterface(const NetworkInterfaceEntry& interface) {
    const QString name = interface.name.toLower();
    if (name.startsWith(QLatin1String("awdl")) || name.startsWith(QLatin1String("llw")))
        return false;
    for (const QHostAddress& address : interface.addresses)
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return true;
    return false;
}

QList<NetworkInterfaceEntry> MulticastService::listUsableInterfaces() {
    const auto now = m_deps.clock->now();
    // An empty list is cached like any other, since the optional and not its content marks a valid
    // cache. A list 4 seconds old is reused, one exactly 5 seconds old is read again.
    if (m_interfaces && now - m_interfacesListed < kInterfaceCacheLifetime)
        return *m_interfaces;
    QList<NetworkInterfaceEntry> usable;
    for (const NetworkInterfaceEntry& interface : m_deps.interfaces->listInterfaces())
        if (isUsableInterface(interface))
            usable << interface;
    m_interfaces = usable;
    m_interfacesListed = now;
    return usable;
}

void MulticastService::clearInterfaceCache() {
    m_interfaces.reset();
}

namespace {
// The first non-loopback IPv4 address identifies the interface to the socket. For interfaces that
// passed isUsableInterface there is one; the null address is the result for others.
QHostAddress sendingAddress(const NetworkInterfaceEntry& interface) {
    for (const QHostAddress& address : interface.addresses)
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    return {};
}
} // namespace

// Starts the awaitable overload and returns without waiting for it to finish; the exit flag stays
// false.
void MulticastService::sendAnnouncement(bool force, bool burst) {
    runDetached(sendAnnouncement(AnnouncementFlags{false, force, burst}),
                QStringLiteral("Failed to send multicast announcement"),
                QStringLiteral("Multicast"));
}

QCoro::Task<> MulticastService::sendExitAnnouncement() {
    co_await sendAnnouncement(AnnouncementFlags{true, false, false});
}

QCoro::Task<> MulticastService::sendAnnouncement(AnnouncementFlags flags) {
    const QPointer<MulticastService> self(this);
    // An exit skips this check and the throttle, because it has to go out even when discovery is
    // off or the server has already stopped.
    if (!flags.exit && (!discoverable() || !m_deps.serverPort()))
        co_return;
    const auto now = m_deps.clock->now();
    // Only unforced announcements are held back, but forced ones also set the time compared here.
    // After a forced send at second 0, an unforced one at second 9 is dropped and one at second 10
    // goes out.
    if (!flags.exit && !flags.force && m_lastAnnouncement && now - *m_lastAnnouncement < kThrottle)
        co_return;
    const SettingsState settings = m_deps.settings();
    std::unique_ptr<AnnouncementSocket> socket;
    std::optional<QString> failure;
    try {
        socket = m_deps.sockets();
        socket->open();
        const QByteArray payload = buildAnnouncementPayload(flags.exit);
        const QHostAddress group(settings.multicastGroup);
        if (group.isNull())
            throw AppError(
                QStringLiteral("Invalid multicast group %1").arg(settings.multicastGroup));
        const QList<quint16> ports = flags.exit ? exitPorts(settings) : QList{groupPort(settings)};
        // Recorded before sending, so a later exit covers this group even after the settings move
        // to another port.
        m_usedPorts.insert(groupPort(settings));
        const int passes = flags.burst && !flags.exit ? kBurstPasses : 1;
        const QList<NetworkInterfaceEntry> interfaces = listUsableInterfaces();
        // Set before the first send, so that an unforced call arriving during the gaps of a burst
        // is throttled. A socket that fails to open or an invalid group throws earlier and leaves
        // the time unchanged, so the next attempt is not held back.
        if (!flags.exit)
            m_lastAnnouncement = now;
        // One list of interface names per port, filled across all passes, so that a burst names
        // each interface once in the log.
        QList<QStringList> used(ports.size());
        for (int pass = 0; pass < passes; ++pass) {
            for (qsizetype at = 0; at < ports.size(); ++at) {
                const quint16 port = ports[at];
                bool any = false;
                for (const NetworkInterfaceEntry& interface : interfaces) {
                    try {
                        socket->setOutgoingInterface(sendingAddress(interface));
                        // Only a datagram sent in full counts as delivered to the interface.
                        if (socket->send(payload, group, port) == payload.size()) {
                            any = true;
                            if (!used[at].contains(interface.name))
                                used[at] << interface.name;
                        }
                    } catch (const std::exception& e) {
                        // A failing interface is logged and skipped, so the remaining ones still
                        // get the announcement.
                        multicastLogger().warning(QStringLiteral("Failed to send multicast on ") +
                                                      interface.name,
                                                  errorText(e));
                    }
                }
                // If no interface took the datagram for this port in this pass, it is sent once
                // more without choosing an interface.
                if (!any && socket->send(payload, group, port) == payload.size() &&
                    !used[at].contains(QStringLiteral("default route")))
                    used[at] << QStringLiteral("default route");
            }
            if (pass + 1 < passes) {
                // Gaps lie between passes only: three passes wait twice, about 240 ms in all. The
                // service may be destroyed during the wait, so no member may be touched before the
                // check.
                co_await wait(kBurstGap);
                if (!self)
                    co_return;
            }
        }
        for (qsizetype at = 0; at < ports.size(); ++at) {
            const QString via = joinedOr(used[at], QStringLiteral("no interface"));
            const QString target =
                settings.multicastGroup + QLatin1Char(':') + QString::number(ports[at]);
            if (flags.exit)
                log(QStringLiteral("[UDP] Exit announcement to %1 via %2").arg(target, via));
            else
                log(QStringLiteral("[UDP] Announcement to %1; TCP endpoint %2 via %3")
                        .arg(target)
                        .arg(m_deps.serverPort().value_or(settings.port))
                        .arg(via));
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure && self) {
        multicastLogger().warning(QStringLiteral("Failed to send multicast announcement"),
                                  *failure);
        log(QStringLiteral("[UDP] Announcement failed: ") + *failure);
    }
}

// The empty operation joins the end of the chain, so its completion means that every listener
// operation queued before it has finished.
QCoro::Task<> MulticastService::announceExitAndDrain() {
    co_await sendExitAnnouncement();
    // g++ 12 [awaited-temporaries]
    std::function<QCoro::Task<>()> nothing = []() -> QCoro::Task<> { co_return; };
    co_await runExclusive<void>(std::move(nothing));
}

QCoro::Task<> MulticastService::startMulticastListener() {
    const QPointer<MulticastService> self(this);
    // The operation may run long after this call, behind others in the chain, hence the guarded
    // pointer instead of this.
    std::function<QCoro::Task<>()> start = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->startListenerBody();
    };
    co_await runExclusive<void>(std::move(start));
}

QCoro::Task<bool> MulticastService::stopMulticastListener() {
    const QPointer<MulticastService> self(this);
    std::function<QCoro::Task<bool>()> stop = [self]() -> QCoro::Task<bool> {
        co_return self ? self->stopListenerBody() : false;
    };
    const bool wasRunning = co_await runExclusive<bool>(std::move(stop));
    co_return wasRunning;
}

// Runs without suspending. Queued hellos and pending retries are dropped, while m_helloSources
// keeps its entries for hellos already under way.
bool MulticastService::stopListenerBody() {
    const bool wasRunning = m_listening || m_socket;
    m_listening = false;
    m_socket.reset();
    m_helloQueue.clear();
    m_helloRetries.clear();
    if (m_helloRetryTimer)
        m_helloRetryTimer->stop();
    if (m_periodicTimer)
        m_periodicTimer->stop();
    return wasRunning;
}

void MulticastService::schedulePeriodicAnnouncement() {
    if (!m_periodicTimer)
        m_periodicTimer = m_deps.timers();
    // With the jitter this gives a delay between 60 and 90 seconds.
    const std::chrono::milliseconds delay =
        kPeriodicAnnouncement + m_deps.jitter(kPeriodicAnnouncementJitter);
    m_periodicTimer->start(delay, [self = QPointer<MulticastService>(this)] {
        if (!self || !self->m_listening)
            return;
        // Armed again before the setting is read, so announcements resume by themselves once
        // multicastScan is turned back on.
        self->schedulePeriodicAnnouncement();
        // Like any announcement: only with discovery on, a running server and the setting.
        if (self->m_deps.settings().multicastScan)
            self->sendAnnouncement(false, false);
    });
}

QCoro::Task<> MulticastService::startListenerBody() {
    // Checked before the stop: with discovery off, this call changes nothing.
    if (!discoverable())
        co_return;
    // The old socket is released before the new one binds; the result only picks the wording of
    // the log line.
    const bool wasRunning = stopListenerBody();
    const SettingsState settings = m_deps.settings();
    const quint16 port = groupPort(settings);
    m_usedPorts.insert(port);
    try {
        // Any IPv4 address: a dual-stack socket would name the senders "::ffff:a.b.c.d".
        auto* socket = new QUdpSocket();
        m_socket.reset(socket);
        QList<NetworkInterfaceEntry> interfaces;
        try {
            // Sharing the address lets several sockets on this machine bind the same group port.
            if (!socket->bind(QHostAddress::AnyIPv4, port,
                              QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
                throw AppError(socket->errorString());
            interfaces = listUsableInterfaces();
        } catch (const std::exception& e) {
            m_socket.reset();
            multicastLogger().warning(QStringLiteral("Failed to bind socket"), errorText(e));
            co_return;
        }
        QStringList joined;
        const QHostAddress group(settings.multicastGroup);
        // Membership is per interface, so each is joined separately and a failure only costs that
        // one. The listener starts even if none joined.
        for (const NetworkInterfaceEntry& interface : interfaces) {
            const QNetworkInterface system = QNetworkInterface::interfaceFromIndex(interface.index);
            if (!group.isNull() && socket->joinMulticastGroup(group, system))
                joined << interface.name;
            else
                multicastLogger().warning(
                    QStringLiteral("Failed to join multicast on ") + interface.name,
                    group.isNull()
                        ? QStringLiteral("Invalid multicast group %1").arg(settings.multicastGroup)
                        : socket->errorString());
        }
        if (joined.isEmpty())
            multicastLogger().warning(
                QStringLiteral("No network interfaces joined multicast group ") +
                settings.multicastGroup);
        socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(0));
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(1));
        connect(socket, &QUdpSocket::readyRead, this, &MulticastService::readDatagrams);
        connect(socket, &QUdpSocket::errorOccurred, this, [this, socket] {
            // Ignores an error from a socket that is no longer the current one.
            if (m_socket.get() != socket)
                return;
            multicastLogger().warning(QStringLiteral("Multicast listener failed"),
                                      socket->errorString());
            log(QStringLiteral("[UDP] Listener failed: ") + socket->errorString());
        });
        m_listening = true;
        schedulePeriodicAnnouncement();
        log(QStringLiteral("[UDP] %1 multicast listener on %2 via %3")
                .arg(wasRunning ? QStringLiteral("Restarting") : QStringLiteral("Starting"))
                .arg(port)
                .arg(joinedOr(joined, QStringLiteral("no interface"))));
    } catch (const std::exception& e) {
        // Undoes a partial start, so that isListening() does not report a listener without a
        // socket.
        m_socket.reset();
        m_listening = false;
        multicastLogger().warning(QStringLiteral("Failed to start multicast listener"),
                                  errorText(e));
        log(QStringLiteral("[UDP] Listener startup failed: ") + errorText(e));
    }
}

// Drains everything pending, since readyRead is not emitted again while datagrams stay unread.
void MulticastService::readDatagrams() {
    QUdpSocket* socket = m_socket.get();
    // Each datagram is handled while this socket is still the current one: a handler may
    // stop or restart the listener.
    while (socket && socket == m_socket.get() && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid()) {
            if (socket == m_socket.get())
                multicastLogger().warning(QStringLiteral("Failed to read multicast datagram"),
                                          socket->errorString());
            return;
        }
        handleAnnouncement(datagram.data(), datagram.senderAddress().toString());
    }
}

} // namespace gp
