// What the listener does with a datagram: an exit removes its sender, an announcement is
// answered with a hello. Datagrams are easily forged, so the hellos they start are bounded
// and a fingerprint counts as present only once its hello proved it.

#include "discovery/multicast/multicast_service.h"

#include "discovery/multicast/announcement.h"
#include "foundation/logging/peer_field.h"

#include "discovery/nearby/nearby_devices_notifier.h"
#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/scan/ipv4.h"
#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/identity/security_context_provider.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/server/server_notifier.h"

namespace gp {

// Keeps exceptions from one datagram away from the caller. They are reported through the bounded
// log, since a sender can cause them at will.
void MulticastService::handleAnnouncement(const QByteArray& datagram, const QString& sourceIp) {
    try {
        handleAnnouncementFields(datagram, sourceIp);
    } catch (const std::exception& e) {
        m_badDatagrams.report(sourceIp, QStringLiteral("[UDP] ") + errorText(e));
    } catch (...) {
        m_badDatagrams.report(sourceIp, QStringLiteral("[UDP] Unknown error"));
    }
}

void MulticastService::handleAnnouncementFields(const QByteArray& datagram,
                                                const QString& sourceIp) {
    const std::optional<HeardAnnouncement> heard = readAnnouncement(datagram, sourceIp);
    // Our own announcements can come back through the multicast group and are recognised by their
    // fingerprint.
    if (!heard || heard->fingerprint == m_deps.ownFingerprint())
        return;
    NearbyDevicesNotifier* nearby = m_deps.nearby ? m_deps.nearby() : nullptr;
    // Announcements are acted on while this device is discoverable and its server has a port;
    // otherwise they are dropped without a log line.
    if (!nearby || !nearby->isDiscoverable() || !m_deps.serverPort())
        return;
    // From here on the address is the canonical text from the parser, so one sender has one key in
    // the device list and in the hello tables.
    const QString& ip = heard->ip;
    switch (heard->kind) {
    case HeardAnnouncement::Kind::exit:
        // A forged exit for a listed device is refused here, where its lines are bounded.
        if (const Device* listed = nearby->state().devices.find(ip);
            listed && listed->fingerprint.compare(heard->fingerprint, Qt::CaseInsensitive) != 0) {
            m_badDatagrams.report(
                ip, QStringLiteral("[UDP] Ignored exit announcement from %1 with mismatched "
                                   "fingerprint")
                        .arg(ip));
            return;
        }
        // An address that is not listed also gets here; the line is written when the notifier
        // reports a removal.
        if (nearby->removeDeviceOnExit(ip, heard->fingerprint))
            log(QStringLiteral("[UDP] Exit announcement from ") + ip);
        return;
    case HeardAnnouncement::Kind::invalidPort:
        m_badDatagrams.report(ip,
                              QStringLiteral("[UDP] Announcement from %1 with invalid TCP port %2")
                                  .arg(ip, loggedPeerField(heard->portField)));
        return;
    case HeardAnnouncement::Kind::endpoint:
        break;
    }
    log(QStringLiteral("[UDP] Announcement from %1; TCP endpoint %1:%2").arg(ip).arg(heard->port));
    const Device* listed = nearby->state().devices.find(ip);
    // The listed device at this address has the announced fingerprint, so the datagram counts as a
    // sign of life even if its port has changed.
    if (listed && listed->fingerprint.compare(heard->fingerprint, Qt::CaseInsensitive) == 0) {
        nearby->markPresence(heard->fingerprint, PresenceSource::udp);
        // Listed at this endpoint already: the heartbeats check it, and a hello from every
        // listener at every periodic announcement would cost the office a hello per pair.
        if (listed->port == heard->port)
            return;
    }
    // Reached when the address is not listed, is listed with another fingerprint, or is listed
    // with another port. A device listed on port 5000 that now announces 5001 is marked present
    // and still gets a hello, to confirm the new port.
    startDatagramHello(ip, heard->port, heard->fingerprint);
}

// Decides whether a hello starts now, waits in the queue or is dropped. A source with a running
// hello, or whose last one started less than kHelloGapPerSource ago, is dropped before the queue
// is looked at.
void MulticastService::startDatagramHello(QString ip, int port, QString fingerprint, int attempt) {
    if (m_helloSources.contains(ip))
        return;
    const auto now = m_deps.clock->now();
    if (const auto last = m_helloStarts.constFind(ip);
        last != m_helloStarts.cend() && now - last.value() < kHelloGapPerSource)
        return;
    // The queue must be empty too: a newcomer that took a slot just freed would overtake sources
    // that are already waiting.
    if (m_helloSources.size() < kMaxDatagramHellos && m_helloQueue.isEmpty()) {
        launchDatagramHello(std::move(ip), port, std::move(fingerprint), attempt);
        return;
    }
    // A source has one place in the queue. A newer announcement replaces the port and fingerprint
    // but keeps that place, so repeating it gains no earlier turn.
    for (QueuedHello& queued : m_helloQueue) {
        if (queued.ip == ip) {
            queued.port = port;
            queued.fingerprint = std::move(fingerprint);
            // A fresh announcement earns the source its retries anew.
            queued.attempt = std::min(queued.attempt, attempt);
            return;
        }
    }
    // Full only under a flood: the waiting ones keep their turn, and a real peer that did
    // not fit is heard again at its next announcement.
    if (m_helloQueue.size() >= kMaxQueuedHellos)
        return;
    m_helloQueue.append(QueuedHello{std::move(ip), port, std::move(fingerprint), attempt});
}

// Callers check the limit on running hellos first; this method starts one without testing it
// again.
void MulticastService::launchDatagramHello(QString ip, int port, QString fingerprint, int attempt) {
    const auto now = m_deps.clock->now();
    // The start times matter for kHelloGapPerSource only; older ones go when many pile up.
    if (m_helloStarts.size() >= 1024)
        m_helloStarts.removeIf(
            [now](const auto& entry) { return now - entry.value() >= kHelloGapPerSource; });
    // Both tables are filled before the coroutine is started, because it begins at once and may
    // finish before runDetached() returns. Inserted afterwards, the address would stay in
    // m_helloSources and block that source's later hellos. The inserts also need `ip` before it is
    // moved.
    m_helloStarts.insert(ip, now);
    m_helloSources.insert(ip);
    runDetached(datagramHello(std::move(ip), port, std::move(fingerprint), attempt),
                QStringLiteral("Multicast hello failed"), QStringLiteral("Multicast"));
}

void MulticastService::runQueuedHellos() {
    // An entry leaves the queue before its hello starts, so a hello that finishes immediately and
    // calls this method again does not meet the same entry twice.
    while (m_helloSources.size() < kMaxDatagramHellos && !m_helloQueue.isEmpty()) {
        QueuedHello next = m_helloQueue.takeFirst();
        // A source that already has a running hello loses its queued entry, and the loop goes on
        // to the next.
        if (!m_helloSources.contains(next.ip))
            launchDatagramHello(std::move(next.ip), next.port, std::move(next.fingerprint),
                                next.attempt);
    }
}

// Runs one hello and frees its slot. The arguments are taken by value because the caller returns
// while this coroutine is suspended.
QCoro::Task<> MulticastService::datagramHello(QString ip, int port, QString fingerprint,
                                              int attempt) {
    const QPointer<MulticastService> self(this);
    std::optional<Device> device;
    try {
        if (NearbyDevicesNotifier* nearby = m_deps.nearby ? m_deps.nearby() : nullptr)
            device = co_await nearby->helloEndpoint(ip, port, fingerprint);
    } catch (...) {
        // The hello logged its own failure; the source may try again.
    }
    // The service may have been destroyed during the wait; its members are not touched before this
    // check.
    if (!self)
        co_return;
    // The slot is released on success and on failure alike, and before the queue is run below,
    // which needs it for the next source.
    self->m_helloSources.remove(ip);
    NearbyDevicesNotifier* nearby = self->m_deps.nearby ? self->m_deps.nearby() : nullptr;
    // Presence needs a device that answered with the announced fingerprint. A retry follows when
    // there was no device and the hello timed out; after another kind of failure the source has to
    // announce itself again.
    if (device && nearby && device->fingerprint.compare(fingerprint, Qt::CaseInsensitive) == 0)
        nearby->markPresence(fingerprint, PresenceSource::udp);
    else if (!device && nearby && nearby->lastHelloTimedOut(ip, port))
        self->scheduleHelloRetry(ip, port, fingerprint, attempt + 1);
    self->runQueuedHellos();
}

void MulticastService::scheduleHelloRetry(QString ip, int port, QString fingerprint, int attempt) {
    // Attempts count from 1 and index the delay table from 0. With three delays, attempts 1 to 3
    // would use entries 0 to 2 and attempt 4 would end here.
    if (attempt > int(kHelloRetryDelays.size()) || !m_listening || !discoverable())
        return;
    // Found meanwhile another way (mDNS, a scan, its own hello to this device).
    NearbyDevicesNotifier* nearby = m_deps.nearby();
    const Device* listed = nearby->state().devices.find(ip);
    if (listed && listed->fingerprint.compare(fingerprint, Qt::CaseInsensitive) == 0)
        return;
    // A source has at most one retry waiting; the one already scheduled keeps its time.
    for (const HelloRetry& retry : m_helloRetries)
        if (retry.hello.ip == ip)
            return;
    if (m_helloRetries.size() >= kMaxQueuedHellos)
        return;
    // The jitter varies the delay, so that devices whose hellos timed out together need not all
    // retry at the same moment.
    const std::chrono::milliseconds delay =
        kHelloRetryDelays[std::size_t(attempt - 1)] + m_deps.jitter(kHelloRetryJitter);
    m_helloRetries.append(
        HelloRetry{m_deps.clock->now() + delay,
                   QueuedHello{std::move(ip), port, std::move(fingerprint), attempt}});
    armHelloRetryTimer();
}

// One timer serves all waiting retries and is set to the earliest. This has to run after each
// change to the list, so that the timer follows a new earliest entry or stops when none is left.
void MulticastService::armHelloRetryTimer() {
    if (m_helloRetries.isEmpty()) {
        if (m_helloRetryTimer)
            m_helloRetryTimer->stop();
        return;
    }
    Clock::TimePoint earliest = m_helloRetries.first().due;
    for (const HelloRetry& retry : m_helloRetries)
        earliest = std::min(earliest, retry.due);
    if (!m_helloRetryTimer)
        m_helloRetryTimer = m_deps.timers();
    // An overdue retry gives a wait of zero. Rounding up keeps the timer from firing before the
    // entry is due: 10.2 ms becomes 11 ms.
    const auto wait = std::max(Clock::TimePoint::duration::zero(), earliest - m_deps.clock->now());
    m_helloRetryTimer->start(std::chrono::ceil<std::chrono::milliseconds>(wait),
                             [self = QPointer<MulticastService>(this)] {
                                 if (self)
                                     self->runDueHelloRetries();
                             });
}

void MulticastService::runDueHelloRetries() {
    const auto now = m_deps.clock->now();
    // Due entries are moved to a local list first. Starting a hello can finish at once and change
    // m_helloRetries, which would invalidate an iterator over it.
    QList<QueuedHello> due;
    for (auto it = m_helloRetries.begin(); it != m_helloRetries.end();) {
        if (it->due <= now) {
            due.append(std::move(it->hello));
            it = m_helloRetries.erase(it);
        } else {
            ++it;
        }
    }
    // Armed for the remaining retries before any hello starts, so the early return below does not
    // leave them without a timer.
    armHelloRetryTimer();
    for (QueuedHello& hello : due) {
        // Tested again for each entry, as a hello started in this loop may change the state.
        // Leaving here discards the due retries not yet started.
        if (!m_listening || !discoverable())
            return;
        const Device* listed = m_deps.nearby()->state().devices.find(hello.ip);
        if (listed && listed->fingerprint.compare(hello.fingerprint, Qt::CaseInsensitive) == 0)
            continue;
        // A retry passes the same gates as a fresh announcement and may be queued or dropped
        // there. It carries its attempt number, so another timeout moves on to the next delay.
        startDatagramHello(std::move(hello.ip), hello.port, std::move(hello.fingerprint),
                           hello.attempt);
    }
}

std::shared_ptr<MulticastService> MulticastProvider::create(ProviderContainer& c) {
    // The closures keep a reference to the container, which must outlive the service, and read the
    // current state at each call.
    MulticastService::Dependencies deps;
    deps.settings = [&c] { return c.read<SettingsProvider>().state(); };
    // A server that was never created is not running; reading it here would build it.
    deps.serverPort = [&c]() -> std::optional<int> {
        if (!c.isCreated<ServerProvider>())
            return std::nullopt;
        const auto& server = c.read<ServerProvider>().state();
        return server ? std::optional<int>(server->port) : std::nullopt;
    };
    deps.ownFingerprint = [&c] {
        return c.read<SecurityContextProvider>().state().certificateHash;
    };
    deps.nearby = [&c] { return &c.read<NearbyDevicesProvider>(); };
    deps.jitter = randomJitter();
    deps.networkLog = &c.read<NetworkLogProvider>();
    deps.pairedPorts = [&c] {
        // One entry per paired favourite, so a port that several of them share appears more than
        // once.
        QList<int> ports;
        for (const FavoriteDevice& device : c.read<FavoritesProvider>().state())
            if (device.isPaired())
                ports << device.port;
        return ports;
    };
    return std::make_shared<MulticastService>(std::move(deps));
}

} // namespace gp
