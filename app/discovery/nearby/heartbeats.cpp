#include "discovery/nearby/heartbeats.h"

#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/async.h"
#include "foundation/async/task_pool.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"
#include "peer_link/server/server_notifier.h"

#include <QPointer>

#include <algorithm>

namespace gp {

namespace {

using Notifier = QPointer<NearbyDevicesNotifier>;

struct HeartbeatResult {
    Device device;
    ProbeOutcome outcome;
    // The registration that had last reset the device's record when its probe started.
    quint64 registration = 0;
};

QCoro::Task<HeartbeatResult> heartbeatProbe(Notifier notifier, Device device,
                                            Clock::TimePoint batchBuilt) {
    if (!notifier)
        co_return HeartbeatResult{device, ProbeOutcome{device.ip, std::nullopt}};
    HeartbeatRecord& record = notifier->heartbeatRecordFor(device.fingerprint);
    record.lastCheck = batchBuilt;
    const quint64 registration = record.registration;
    ProbeOutcome outcome =
        co_await notifier->probeDevice(device.ip, device.port, device.fingerprint);
    co_return HeartbeatResult{std::move(device), std::move(outcome), registration};
}

void handleHeartbeatResult(NearbyDevicesNotifier& notifier, const HeartbeatResult& result) {
    const Device& device = result.device;
    const QString& ip = result.outcome.ip;
    if (result.outcome.found) {
        notifier.registerNearbyDevice(*result.outcome.found);
        return;
    }
    // A failure speaks only for what was probed: another device may have taken the address
    // meanwhile, or this one may have answered another way (a hello, a scan) after the probe
    // started. Either way the probe says nothing about what is listed now.
    const Device* listed = notifier.state().devices.find(ip);
    const HeartbeatRecord* current = notifier.heartbeatRecord(device.fingerprint);
    if (!listed || listed->fingerprint != device.fingerprint || !current ||
        current->registration != result.registration)
        return;

    HeartbeatRecord& record = notifier.heartbeatRecordFor(device.fingerprint);
    record.failedChecks += 1;
    const auto now = notifier.clock().now();
    const auto contact = notifier.lastContactOf(device, now);
    const bool stale = !contact || now - *contact > NearbyDevicesNotifier::kStaleAfter;
    const int threshold = record.recentlyAnnounced(now) ? 2 : 1;
    if (record.failedChecks < threshold && !stale)
        return;
    notifier.log(QStringLiteral("[TCP] Removed %1, %2 after %3 failed heartbeat checks")
                     .arg(device.alias, ip)
                     .arg(record.failedChecks));
    notifier.removeDeviceOnExit(ip);
}

// When the device was last asked; none (never asked) sorts before every time.
std::optional<Clock::TimePoint> lastCheckOf(const NearbyDevicesNotifier& notifier,
                                            const Device& device) {
    const HeartbeatRecord* record = notifier.heartbeatRecord(device.fingerprint);
    return record ? record->lastCheck : std::nullopt;
}

std::vector<Device> heartbeatBatch(const NearbyDevicesNotifier& notifier, Clock::TimePoint now,
                                   std::size_t limit) {
    const QSet<QString> active = notifier.activeSessionFingerprints();
    std::vector<Device> candidates;
    for (const auto& [ip, device] : notifier.state().devices.entries())
        if (!active.contains(device.fingerprint))
            candidates.push_back(device);
    // Suspects first, then the due ones that waited longest. In plain map order the devices at
    // the front of a long list, due again soon after their answer, took every slot of every
    // round, and the rest went unasked until pruned.
    std::vector<Device> batch;
    QSet<QString> chosen;
    for (const Device& device : candidates) {
        if (batch.size() < limit && notifier.suspectFingerprints().contains(device.fingerprint)) {
            batch.push_back(device);
            chosen.insert(device.fingerprint);
        }
    }
    qsizetype announced = 0;
    for (const Device& device : candidates) {
        const HeartbeatRecord* record = notifier.heartbeatRecord(device.fingerprint);
        announced += record && record->recentlyAnnounced(now);
    }
    std::vector<std::pair<std::optional<Clock::TimePoint>, const Device*>> due;
    for (const Device& device : candidates) {
        if (!chosen.contains(device.fingerprint) &&
            Heartbeats::isHeartbeatDue(notifier, device, now, announced))
            due.emplace_back(lastCheckOf(notifier, device), &device);
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [lastCheck, device] : due) {
        if (batch.size() >= limit)
            break;
        batch.push_back(*device);
    }
    return batch;
}

QCoro::Task<> heartbeatRound(Notifier notifier, Heartbeats::Hooks hooks) {
    if (!notifier->isDiscoverable() || notifier->state().scanningNow ||
        hooks.refreshInFlight(*notifier) || !hooks.serverRunning || !hooks.serverRunning())
        co_return;
    notifier->pruneStaleDevices();
    if (notifier->state().devices.isEmpty())
        co_return;
    const auto now = notifier->clock().now();
    const int limit = Heartbeats::parallelism();
    const std::vector<Device> batch =
        heartbeatBatch(*notifier, now, Heartbeats::batchSize(notifier->state().devices.size()));
    if (batch.empty())
        co_return;

    std::vector<TaskPool<HeartbeatResult>::Thunk> tasks;
    for (const Device& device : batch)
        tasks.push_back([notifier, device, now] { return heartbeatProbe(notifier, device, now); });
    TaskPool<HeartbeatResult> pool(limit, std::move(tasks));
    // Each result reads the state afresh; once discovery is off the rest go unobserved.
    while (std::optional<HeartbeatResult> result = co_await pool.next()) {
        if (!notifier || !notifier->isDiscoverable())
            break;
        handleHeartbeatResult(*notifier, *result);
    }
}

QCoro::Task<> runRound(Notifier notifier, Heartbeats::Hooks hooks, SharedCompletion<> round) {
    try {
        co_await heartbeatRound(notifier, std::move(hooks));
        round.complete();
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("NearbyDevices"))
            .warning(QStringLiteral("Heartbeat round failed"), QString::fromUtf8(e.what()));
        round.fail(std::current_exception());
    } catch (...) {
        Logger::get(QStringLiteral("NearbyDevices"))
            .warning(QStringLiteral("Heartbeat round failed"), QStringLiteral("unknown error"));
        round.fail(std::current_exception());
    }
    if (!notifier)
        co_return;
    if (notifier->heartbeatInFlight() == round)
        notifier->setHeartbeatInFlight(std::nullopt);
    Heartbeats::scheduleFollowUp(*notifier);
}

} // namespace

void Heartbeats::runHeartbeatTick(NearbyDevicesNotifier& notifier) {
    if (notifier.heartbeatInFlight()) {
        scheduleFollowUp(notifier);
        return;
    }
    // Held before the round starts: a round that ends without waiting clears it itself.
    const SharedCompletion<> round;
    notifier.setHeartbeatInFlight(round);
    runDetached(runRound(&notifier, m_hooks, round), QStringLiteral("Heartbeat round failed"),
                QStringLiteral("NearbyDevices"));
}

int Heartbeats::parallelism() {
    return isDesktop() ? 8 : 4;
}

std::size_t Heartbeats::batchSize(qsizetype listed) {
    // A device answering in every round it is asked in must never go stale: with one batch per
    // tick the whole list is asked within kCoverage, however long it is. Still only
    // parallelism() probes are open at once.
    const auto rounds = std::size_t(kCoverage / (NearbyDevicesNotifier::kHeartbeatInterval +
                                                 NearbyDevicesNotifier::kHeartbeatJitter));
    const std::size_t share = (std::size_t(std::max<qsizetype>(listed, 0)) + rounds - 1) / rounds;
    return std::max(std::size_t(parallelism()), share);
}

std::chrono::milliseconds Heartbeats::announcedInterval(qsizetype announcedListed) {
    const std::chrono::milliseconds interval = kAnnouncedInterval;
    if (announcedListed <= kAnnouncedPerInterval)
        return interval;
    return interval * announcedListed / kAnnouncedPerInterval;
}

bool Heartbeats::isHeartbeatDue(const NearbyDevicesNotifier& notifier, const Device& device,
                                Clock::TimePoint now, qsizetype announcedListed) {
    const HeartbeatRecord* record = notifier.heartbeatRecord(device.fingerprint);
    if (!record)
        return true;
    const auto contact = notifier.lastContactOf(device, now);
    if (!contact || now - *contact > NearbyDevicesNotifier::kStaleAfter || !record->lastCheck)
        return true;
    const std::chrono::milliseconds interval = record->recentlyAnnounced(now)
                                                   ? announcedInterval(announcedListed)
                                                   : kUnannouncedInterval;
    return now - *record->lastCheck >= interval;
}

void Heartbeats::scheduleFollowUp(NearbyDevicesNotifier& notifier) {
    if (notifier.followUpTimer() && notifier.followUpTimer()->isActive())
        return;
    const QSet<QString>& suspects = notifier.suspectFingerprints();
    if (suspects.isEmpty())
        return;
    const QSet<QString> active = notifier.activeSessionFingerprints();
    bool waiting = false;
    for (const auto& [ip, device] : notifier.state().devices.entries())
        waiting = waiting ||
                  (suspects.contains(device.fingerprint) && !active.contains(device.fingerprint));
    if (!waiting)
        return;
    if (!notifier.followUpTimer())
        notifier.setFollowUpTimer(notifier.timers()());
    // A fired timer is idle again, so it stays in place and is simply started anew.
    notifier.followUpTimer()->start(kFollowUpDelay, [guard = Notifier(&notifier)] {
        if (guard)
            guard->runHeartbeatTick();
    });
}

std::shared_ptr<HeartbeatTick> HeartbeatTickProvider::create(ProviderContainer& container) {
    Heartbeats::Hooks hooks;
    // A server that was never created is not running; reading it here would build it.
    hooks.serverRunning = [&container] {
        return container.isCreated<ServerProvider>() &&
               container.read<ServerProvider>().state().has_value();
    };
    hooks.refreshInFlight = [](const NearbyDevicesNotifier& n) { return n.refreshInFlight(); };
    return std::make_shared<Heartbeats>(std::move(hooks));
}

} // namespace gp
