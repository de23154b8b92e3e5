/*
 * Keeps the list of nearby devices, keyed by address, with its bookkeeping beside it: contact
 * times by address, heartbeat records by lower-case fingerprint, and the suspects to ask first.
 * Answers enter through registerNearbyDevice; removeDeviceOnExit, pruneStaleDevices and
 * clearNearbyDevices take devices out and clear their bookkeeping with them. Changes are made on a
 * copy of the state and published with setState, so pointers into the old state must not be used
 * afterwards. A re-armed timer drives the heartbeat, whose rounds call back into these methods
 * until dispose.
 */
#include "discovery/nearby/nearby_devices_notifier.h"

#include "foundation/logging/logger.h"
#include "foundation/logging/peer_field.h"

#include <QPointer>

namespace gp {

std::optional<HeartbeatRecord::Time> HeartbeatRecord::latestPresence() const {
    if (lastMdnsSeen && lastUdpSeen)
        return std::max(*lastMdnsSeen, *lastUdpSeen);
    // With neither time set this yields lastUdpSeen, itself empty, so "never announced" comes out
    // as no value.
    return lastMdnsSeen ? lastMdnsSeen : lastUdpSeen;
}

bool HeartbeatRecord::recentlyAnnounced(Time now) const {
    const auto presence = latestPresence();
    // The limit is inclusive, matching cleanupHeartbeatRecords, which drops a record only once its
    // presence is older than the window.
    return presence && now - *presence <= NearbyDevicesNotifier::kPresenceWindow;
}

NearbyDevicesNotifier::NearbyDevicesNotifier(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    startHeartbeatTimer();
}

NearbyDevicesNotifier::~NearbyDevicesNotifier() {
    dispose();
}

void NearbyDevicesNotifier::startHeartbeatTimer() {
    if (m_heartbeatTimer)
        m_heartbeatTimer->stop();
    m_heartbeatTimer = m_deps.timers();
    // One-shot timers re-armed at every tick make the periodic one.
    m_heartbeatTimer->start(kHeartbeatInterval + m_deps.jitter(kHeartbeatJitter), [this] {
        // Re-armed before the tick runs: runHeartbeatTick needs a live m_heartbeatTimer, and a
        // slow or throwing tick does not break the rhythm. The jitter is drawn anew each time.
        startHeartbeatTimer();
        runHeartbeatTick();
    });
}

// May run more than once, since the destructor calls it again: each step accepts timers already
// gone and an empty pool map.
void NearbyDevicesNotifier::dispose() {
    if (m_heartbeatTimer)
        m_heartbeatTimer->stop();
    // The empty pointer doubles as the mark of a disposed notifier that runHeartbeatTick checks.
    m_heartbeatTimer.reset();
    m_followUpTimer.reset();
    // A sweep still running would go on probing its subnet for an app that has ended.
    for (auto& [ip, pool] : m_sweepPools)
        pool.cancel();
    m_sweepPools.clear();
}

void NearbyDevicesNotifier::runHeartbeatTick() {
    // After dispose no tick runs, not even one that a round still in flight schedules.
    if (m_deps.heartbeat && m_heartbeatTimer)
        m_deps.heartbeat->runHeartbeatTick(*this);
}

void NearbyDevicesNotifier::log(const QString& line) {
    if (m_deps.networkLog)
        m_deps.networkLog->addNetworkLogLine(line);
}

// The follow-up timer exists only for suspects, so clearing the last one cancels it. Expects the
// fingerprint in lower case, as the set stores it.
void NearbyDevicesNotifier::dropSuspect(const QString& fingerprint) {
    m_suspects.remove(fingerprint);
    if (m_suspects.isEmpty())
        m_followUpTimer.reset();
}

std::optional<Device> NearbyDevicesNotifier::deviceAt(const QString& ip) const {
    const Device* device = state().devices.find(ip);
    // A copy, so the caller may keep it across later state changes.
    return device ? std::optional<Device>(*device) : std::nullopt;
}

void NearbyDevicesNotifier::registerNearbyDevice(const Device& given) {
    // Fingerprints are kept in lower case, so one device never shows up twice.
    Device device = given;
    device.fingerprint = device.fingerprint.toLower();
    const auto now = m_deps.clock->now();
    m_lastSeenByIp.insert(device.ip, now);
    auto& record = m_heartbeats[device.fingerprint];
    record.lastSeen = now;
    // Any answer counts as a check, so a device just heard from is not due for a heartbeat again
    // at once.
    record.lastCheck = now;
    record.failedChecks = 0;
    // Lets a heartbeat probe notice that its failure is outdated: if it started at registration 7
    // and a hello has since made it 8, the failure is ignored. The counter spans all devices and
    // survives removals, so a later registration does not repeat an earlier number.
    record.registration = ++m_registrations;
    dropSuspect(device.fingerprint);

    // Searched by fingerprint because the list is keyed by address, and the device may have
    // changed its address. Held as a copy, since it is still read after setState.
    std::optional<Device> existing;
    for (const auto& [ip, listed] : state().devices.entries()) {
        if (listed.fingerprint == device.fingerprint) {
            existing = listed;
            break;
        }
    }
    // The contact times above are already refreshed, so an unchanged device stays fresh without
    // listeners being given a new state.
    if (existing && *existing == device)
        return;

    NearbyDevicesState next = state();
    if (existing && existing->ip != device.ip) {
        // The old address goes in the same state change as the new one arrives, so the device is
        // never listed twice or missing in between.
        m_lastSeenByIp.remove(existing->ip);
        next.devices.remove(existing->ip);
        next.devices.put(device.ip, device);
        setState(std::move(next));
        log(QStringLiteral("[TCP] Updated %1, %2 => %3")
                .arg(loggedPeerField(device.alias), existing->ip, device.ip));
        return;
    }
    next.devices.put(device.ip, device);
    setState(std::move(next));
    const QString alias = loggedPeerField(device.alias);
    log(existing ? QStringLiteral("[TCP] Updated %1, %2").arg(alias, device.ip)
                 : QStringLiteral("[TCP] Discovered %1, %2").arg(alias, device.ip));
}

// Without a fingerprint whatever is listed at the address is removed; with one, only a device that
// matches it, ignoring case. Returns whether something was removed.
bool NearbyDevicesNotifier::removeDeviceOnExit(const QString& ip,
                                               std::optional<QString> fingerprint) {
    const Device* existing = state().devices.find(ip);
    if (!existing)
        return false;
    if (fingerprint && fingerprint->compare(existing->fingerprint, Qt::CaseInsensitive) != 0) {
        log(QStringLiteral("[UDP] Ignored exit announcement from %1 with mismatched fingerprint")
                .arg(ip));
        return false;
    }
    // Copied out first, because `existing` points into the state that setState replaces.
    const QString removed = existing->fingerprint;
    m_lastSeenByIp.remove(ip);
    NearbyDevicesState next = state();
    next.devices.remove(ip);
    setState(std::move(next));
    dropSuspect(removed);
    m_heartbeats.remove(removed);
    return true;
}

std::optional<Device>
NearbyDevicesNotifier::findByFingerprint(const std::optional<QString>& fingerprint) const {
    if (!fingerprint || fingerprint->isEmpty())
        return std::nullopt;
    const QString wanted = fingerprint->toLower();
    for (const auto& [ip, device] : state().devices.entries()) {
        if (device.fingerprint.toLower() == wanted)
            return device;
    }
    return std::nullopt;
}

void NearbyDevicesNotifier::markPresence(const QString& fingerprint, PresenceSource source) {
    if (fingerprint.isEmpty())
        return;
    const auto now = m_deps.clock->now();
    // Peers that announce themselves but are never listed also get records, so old ones are
    // cleared here now and then. This comes before the reference below is taken, as erasing could
    // invalidate it.
    if (!m_lastRecordCleanup || now - *m_lastRecordCleanup >= kRecordCleanupInterval) {
        m_lastRecordCleanup = now;
        cleanupHeartbeatRecords(now);
    }
    auto& record = m_heartbeats[fingerprint.toLower()];
    (source == PresenceSource::mdns ? record.lastMdnsSeen : record.lastUdpSeen) = now;
}

void NearbyDevicesNotifier::cleanupHeartbeatRecords(Clock::TimePoint now) {
    QSet<QString> listed;
    for (const auto& [ip, device] : state().devices.entries())
        listed.insert(device.fingerprint);
    for (auto it = m_heartbeats.begin(); it != m_heartbeats.end();) {
        const auto presence = it.value().latestPresence();
        // An unlisted device keeps its record while its announcements are recent, so the presence
        // is already known if it gets listed.
        if (!listed.contains(it.key()) && (!presence || now - *presence > kPresenceWindow))
            it = m_heartbeats.erase(it);
        else
            ++it;
    }
}

// Takes the contact time of the address, or else the record's lastSeen, and lets a recent
// announcement move it forward. An address last seen 200 s ago with an mDNS sighting 50 s ago,
// inside the presence window, gives 50 s ago. Empty when nothing is known.
std::optional<Clock::TimePoint> NearbyDevicesNotifier::lastContactOf(const Device& device,
                                                                     Clock::TimePoint now) const {
    std::optional<Clock::TimePoint> contact;
    if (const auto it = m_lastSeenByIp.constFind(device.ip); it != m_lastSeenByIp.cend())
        contact = it.value();
    const HeartbeatRecord* record = heartbeatRecord(device.fingerprint);
    if (!contact && record)
        contact = record->lastSeen;
    if (record && record->recentlyAnnounced(now)) {
        const auto presence = *record->latestPresence();
        contact = contact ? std::max(*contact, presence) : presence;
    }
    return contact;
}

QSet<QString> NearbyDevicesNotifier::activeSessionFingerprints() const {
    QSet<QString> out;
    // Lower-cased to match the listed fingerprints, however the sessions spell them.
    for (const auto& fingerprint : m_deps.sessions->activeSessionFingerprints())
        out.insert(fingerprint.toLower());
    return out;
}

void NearbyDevicesNotifier::pruneStaleDevices() {
    const auto now = m_deps.clock->now();
    cleanupHeartbeatRecords(now);
    if (state().devices.isEmpty())
        return;
    const QSet<QString> active = activeSessionFingerprints();
    QStringList stale;
    // Said in the log: a device that leaves the list without a word looks like a fault.
    QStringList lines;
    for (const auto& [ip, device] : state().devices.entries()) {
        // Heartbeat rounds skip devices in a session, so their silence here proves nothing.
        if (active.contains(device.fingerprint))
            continue;
        const auto contact = lastContactOf(device, now);
        if (!contact || now - *contact > kStaleAfter) {
            stale << ip;
            const QString silence =
                contact ? QStringLiteral("no contact for %1 s")
                              .arg(std::chrono::duration_cast<std::chrono::seconds>(now - *contact)
                                       .count())
                        : QStringLiteral("no contact");
            lines << QStringLiteral("[TCP] Removed %1, %2: %3")
                         .arg(loggedPeerField(device.alias), ip, silence);
        }
    }
    if (stale.isEmpty())
        return;
    NearbyDevicesState next = state();
    for (const auto& ip : stale) {
        m_lastSeenByIp.remove(ip);
        // state() is still the old list until setState below, so the lookup finds every stale
        // address.
        const QString fingerprint = state().devices.find(ip)->fingerprint;
        m_heartbeats.remove(fingerprint);
        m_suspects.remove(fingerprint);
        next.devices.remove(ip);
    }
    if (m_suspects.isEmpty())
        m_followUpTimer.reset();
    setState(std::move(next));
    for (const QString& line : lines)
        log(line);
}

void NearbyDevicesNotifier::setScanningNow(bool value) {
    NearbyDevicesState next = state();
    // Heartbeat rounds end at once while this is set, so it must be cleared when a scan ends.
    next.scanningNow = value;
    setState(std::move(next));
}

void NearbyDevicesNotifier::announceNearby(bool force, bool burst) {
    if (isDiscoverable())
        m_deps.announcer->sendAnnouncement(force, burst);
}

// Asks one address and updates the stored favorite from the answer, but does not list the device;
// recheckDevice does that. If discovery is switched off during the wait, the answer is still
// returned and only the favorite update is skipped.
QCoro::Task<std::optional<Device>>
NearbyDevicesNotifier::requestDevice(QString ip, int port,
                                     std::optional<QString> expectedFingerprint) {
    if (!isDiscoverable() || !m_deps.probe)
        co_return std::nullopt;
    Logger::get(QStringLiteral("NearbyDevices")).fine(QStringLiteral("Requesting %1").arg(ip));
    auto probe = m_deps.probe;
    std::optional<Device> device =
        co_await probe->fetchDeviceInfo(false, ip, port, std::move(expectedFingerprint));
    if (device && isDiscoverable() && m_deps.favorites) {
        auto favorites = m_deps.favorites;
        co_await favorites->updateFavoriteAddress(device->fingerprint, device->alias, device->ip,
                                                  device->port);
    }
    co_return device;
}

QCoro::Task<bool> NearbyDevicesNotifier::recheckDevice(Device device) {
    const std::optional<QString> expected = device.fingerprint;
    const std::optional<Device> answer = co_await requestDevice(device.ip, device.port, expected);
    if (!answer) {
        // One missing answer is enough here, whereas a heartbeat round gives a recently announced
        // device a second chance.
        removeDeviceOnExit(device.ip);
        co_return false;
    }
    registerNearbyDevice(*answer);
    co_return true;
}

// Changes neither the list nor the records; the heartbeat round judges the outcome. An empty
// outcome can also mean that discovery is off, so the round checks isDiscoverable() before
// counting it as a failure.
QCoro::Task<ProbeOutcome> NearbyDevicesNotifier::probeDevice(QString ip, int port,
                                                             QString fingerprint) {
    if (!isDiscoverable() || !m_deps.probe)
        co_return ProbeOutcome{ip, std::nullopt};
    Logger::get(QStringLiteral("NearbyDevices")).fine(QStringLiteral("Checking %1").arg(ip));
    auto probe = m_deps.probe;
    const QPointer<NearbyDevicesNotifier> self(this);
    std::optional<Device> found =
        co_await probe->fetchDeviceInfo(false, ip, port, std::move(fingerprint));
    // The notifier may be destroyed or discovery stopped during the wait, and a late answer must
    // then not list anything.
    if (!self || !self->isDiscoverable())
        found.reset();
    co_return ProbeOutcome{std::move(ip), std::move(found)};
}

// A lost mDNS service does not remove the device; it becomes a suspect and is asked directly. If
// the fingerprint is not listed, address and port together identify it.
void NearbyDevicesNotifier::markMdnsLost(const QString& fingerprint, const QString& ip, int port) {
    std::optional<Device> device = findByFingerprint(fingerprint);
    if (!device) {
        for (const auto& [listedIp, listed] : state().devices.entries()) {
            if (listed.ip == ip && listed.port == port) {
                device = listed;
                break;
            }
        }
    }
    const QString key = device ? device->fingerprint : fingerprint.toLower();
    if (key.isEmpty())
        return;
    // mDNS no longer vouches for it; a recent UDP announcement still counts.
    if (const auto it = m_heartbeats.find(key); it != m_heartbeats.end())
        it->lastMdnsSeen.reset();
    if (device) {
        // Inserted before the tick, because the round picks suspects first. If a round is already
        // running, the tick only schedules a follow-up, which also needs a suspect present.
        m_suspects.insert(device->fingerprint);
        runHeartbeatTick();
    }
}

void NearbyDevicesNotifier::clearNearbyDevices() {
    m_lastSeenByIp.clear();
    // Probes still in flight then find no record of their device, so their failures are ignored.
    m_heartbeats.clear();
    m_suspects.clear();
    m_followUpTimer.reset();
    NearbyDevicesState next = state();
    next.devices = {};
    setState(std::move(next));
}

// Never creates a record: null means unknown, which isHeartbeatDue treats as due. The pointer
// holds only until the records change.
const HeartbeatRecord* NearbyDevicesNotifier::heartbeatRecord(const QString& fingerprint) const {
    const auto it = m_heartbeats.constFind(fingerprint.toLower());
    return it == m_heartbeats.cend() ? nullptr : &it.value();
}

// Creates an empty record when there is none. Do not keep the reference across a co_await, since
// cleanup or removal may erase the record meanwhile.
HeartbeatRecord& NearbyDevicesNotifier::heartbeatRecordFor(const QString& fingerprint) {
    return m_heartbeats[fingerprint.toLower()];
}

std::optional<Clock::TimePoint> NearbyDevicesNotifier::lastSeenAt(const QString& ip) const {
    const auto it = m_lastSeenByIp.constFind(ip);
    if (it == m_lastSeenByIp.cend())
        return std::nullopt;
    return it.value();
}

} // namespace gp
