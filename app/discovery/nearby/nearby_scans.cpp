// The scans on the nearby list: the refresh of the listed devices, the stored-device check,
// the user's range and the /24 sweeps. Every consumer re-tests discoverability before it
// handles a result, and the markers it sets are cleared on every path, failures included.

#include "discovery/nearby/nearby_devices_notifier.h"
#include "discovery/scan/ipv4.h"
#include "discovery/scan/scan_targets.h"
#include "foundation/async.h"
#include "foundation/timing/timer_wait.h"
#include "foundation/utils/platform.h"

#include <QPointer>

namespace gp {

namespace {

using ScanNotifier = QPointer<NearbyDevicesNotifier>;

// Carries the fingerprint that was asked for, because an unanswered probe's outcome holds only the
// address.
struct RefreshResult {
    ProbeOutcome outcome;
    QString fingerprint;
    // The registration that had last reset the device's record when its probe started.
    quint64 registration = 0;
};

// Waits for its turn, if it has one, then probes the device as it was when the refresh began.
QCoro::Task<RefreshResult> refreshProbe(ScanNotifier notifier, Device device,
                                        std::optional<Clock::TimePoint> turn) {
    if (notifier && turn)
        co_await notifier->waitForSpreadTurn(*turn);
    // The notifier may have gone during the wait, so it is tested again before use.
    if (!notifier)
        co_return RefreshResult{ProbeOutcome{device.ip, std::nullopt}, device.fingerprint, 0};
    // Read after the wait and just before the probe: a registration during the wait then does not
    // count as one that overtook the probe.
    const quint64 registration = notifier->heartbeatRecordFor(device.fingerprint).registration;
    ProbeOutcome outcome =
        co_await notifier->probeDevice(device.ip, device.port, device.fingerprint);
    co_return RefreshResult{std::move(outcome), device.fingerprint, registration};
}

QCoro::Task<std::optional<Device>> askAddress(ScanNotifier notifier, QString ip, int port,
                                              std::optional<QString> expected, bool skipListed) {
    // Tested when the pool starts the task, not when it is queued, so a sweep skips an address
    // that was listed while the task waited its turn.
    if (!notifier || (skipListed && notifier->state().devices.contains(ip)))
        co_return std::nullopt;
    co_return co_await notifier->requestDevice(std::move(ip), port, std::move(expected));
}

// Passes the outcome on through run, failures included, so the caller that started the refresh and
// those that joined it all learn of it from the same completion.
QCoro::Task<> runRefresh(ScanNotifier notifier, SharedCompletion<> run, RefreshPace pace) {
    std::exception_ptr failure;
    try {
        co_await notifier->reprobeNearbyDevices(pace);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        run.fail(failure);
    else
        run.complete();
}

} // namespace

int NearbyDevicesNotifier::scanPoolLimit() {
    return isDesktop() ? 85 : 64;
}

int NearbyDevicesNotifier::refreshPoolLimit() {
    return isDesktop() ? 16 : 8;
}

// At most one refresh runs at a time. Force only lifts the 20 s limit: a forced call still joins a
// running refresh and still waits for a heartbeat round.
QCoro::Task<> NearbyDevicesNotifier::refreshNearbyDevices(bool force, RefreshPace pace) {
    const ScanNotifier self(this);
    while (self && self->isDiscoverable()) {
        if (self->m_refreshInFlight) {
            // The waiting probes see this flag within one 250 ms step and start without waiting
            // for their turns. A spread request that joins a refresh changes nothing.
            if (pace == RefreshPace::atOnce && self->m_refreshSpread)
                self->m_refreshHurried = true;
            const SharedCompletion<> running = *self->m_refreshInFlight;
            co_await running.wait();
            co_return;
        }
        if (self->m_heartbeatInFlight) {
            const SharedCompletion<> round = *self->m_heartbeatInFlight;
            try {
                co_await round.wait();
            } catch (...) {
                // The round logged its failure; the refresh starts over.
            }
            // Back to the top, because during the wait discovery may have gone off, another
            // refresh may have started or a new round may be running.
            continue;
        }
        const auto now = self->clock().now();
        // Counted from the end of the last refresh, not its start: one that ended 19 s ago blocks
        // an unforced call, one that ended 20 s ago does not.
        if (!force && self->m_lastRefreshEnd && now - *self->m_lastRefreshEnd < kRefreshInterval)
            co_return;
        SharedCompletion<> run;
        // Set before the first co_await, so that a second call joins this run instead of starting
        // its own.
        self->m_refreshInFlight = run;
        std::exception_ptr failure;
        try {
            co_await runRefresh(self, run, pace);
            co_await run.wait();
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) {
            // A failed refresh counts for the 20 s limit too.
            self->m_lastRefreshEnd = self->clock().now();
            if (self->m_refreshInFlight == run)
                self->m_refreshInFlight.reset();
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
}

QCoro::Task<> NearbyDevicesNotifier::waitForSpreadTurn(Clock::TimePoint at) {
    // In short steps, so that a hurry takes effect soon without a timer per waiting probe.
    constexpr std::chrono::milliseconds kStep{250};
    const ScanNotifier self(this);
    while (self && !self->m_refreshHurried) {
        // With 600 ms left the waits are 250, 250 and 100 ms. The cast drops fractions, so less
        // than 1 ms left counts as the turn having come.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(at - self->clock().now());
        if (left <= std::chrono::milliseconds::zero())
            co_return;
        co_await waitOnTimer(self->timers(), std::min(left, kStep));
    }
}

// Asks each listed device without an active session whether it is still there, then lists again
// those that answer and removes those that do not, subject to the tests at the end of the loop.
// Stale devices are pruned first, so no probe is spent on them.
QCoro::Task<> NearbyDevicesNotifier::reprobeNearbyDevices(RefreshPace pace) {
    if (!isDiscoverable())
        co_return;
    pruneStaleDevices();
    const QSet<QString> active = activeSessionFingerprints();
    // Copies, because the list is replaced while the probes run.
    std::vector<Device> targets;
    for (const auto& [ip, device] : state().devices.entries())
        if (!active.contains(device.fingerprint))
            targets.push_back(device);
    // Also keeps the division below from dividing by zero.
    if (targets.empty())
        co_return;
    const ScanNotifier self(this);
    const bool spread = pace == RefreshPace::spread;
    // Ten devices give 40 s / 10 = 4 s between starts. A hundred would give 400 ms, so the 750 ms
    // floor applies and the last turn comes 99 × 750 ms, about 74 s, after the first: the floor
    // wins over the span.
    const auto gap =
        std::max<std::chrono::milliseconds>(kSpreadRefreshGap, std::chrono::milliseconds(kSpreadRefreshSpan) /
                                                                   qint64(targets.size()));
    const auto begin = clock().now();
    std::vector<TaskPool<RefreshResult>::Thunk> tasks;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::optional<Clock::TimePoint> turn;
        if (spread)
            turn = begin + gap * qint64(i);
        tasks.push_back([self, device = targets[i], turn] { return refreshProbe(self, device, turn); });
    }
    // Both flags are set before the pool exists, so its first probes cannot meet a hurry left from
    // an earlier refresh.
    m_refreshSpread = spread;
    m_refreshHurried = false;
    // Cleared on every way out, so that a later refresh at once is not taken for a spread one.
    struct SpreadEnd {
        ScanNotifier notifier;
        // Runs when the coroutine ends, by which time the notifier may be gone.
        ~SpreadEnd() {
            if (notifier) {
                notifier->m_refreshSpread = false;
                notifier->m_refreshHurried = false;
            }
        }
    } spreadEnd{self};
    TaskPool<RefreshResult> pool(refreshPoolLimit(), std::move(tasks));
    while (std::optional<RefreshResult> result = co_await pool.next()) {
        // Nothing more is listed or removed once discovery is off, so the remaining results are
        // left unread.
        if (!self || !self->isDiscoverable())
            break;
        const ProbeOutcome& outcome = result->outcome;
        if (outcome.found) {
            self->registerNearbyDevice(*outcome.found);
            continue;
        }
        // Only what was probed is removed: the address may hold another device by now, or
        // this one may have answered another way while its probe ran.
        const Device* listed = self->state().devices.find(outcome.ip);
        const HeartbeatRecord* record = self->heartbeatRecord(result->fingerprint);
        // A silent probe counts only if the address still lists the probed device and its record
        // was not reset meanwhile. If the registration was 4 at the start and is 5 now, the device
        // was heard another way and the failure is dropped.
        if (!listed || listed->fingerprint != result->fingerprint || !record ||
            record->registration != result->registration)
            continue;
        // A device that announced itself lately gets the second chance that heartbeats give
        // it: after a network change every peer refreshes at once, and a probe lost in that
        // crowd is not a device gone.
        HeartbeatRecord& counted = self->heartbeatRecordFor(result->fingerprint);
        // For a recently announced device the first failure makes the count 1 and keeps it, the
        // second makes it 2 and removes it. Without a recent announcement the count is not touched
        // and one failure is enough.
        if (counted.recentlyAnnounced(self->clock().now()) && ++counted.failedChecks < 2)
            continue;
        self->removeDeviceOnExit(outcome.ip);
    }
}

// Shared by the stored-device check, the range scan and the sweeps.
QCoro::Task<> NearbyDevicesNotifier::registerResults(TaskPool<std::optional<Device>> pool) {
    const ScanNotifier self(this);
    // Two levels of optional: an empty outer one means the pool has no more results, an empty
    // inner one means that this address yielded no device.
    while (std::optional<std::optional<Device>> result = co_await pool.next()) {
        if (!self || !self->isDiscoverable())
            co_return;
        if (*result)
            self->registerNearbyDevice(**result);
    }
}

QCoro::Task<> NearbyDevicesNotifier::checkStoredDevices(QList<FavoriteDevice> stored) {
    if (!isDiscoverable())
        co_return;
    QHash<QString, QString> firstAt;
    for (const FavoriteDevice& favorite : stored)
        if (!firstAt.contains(favorite.ip))
            firstAt.insert(favorite.ip, favorite.fingerprint);
    const ScanNotifier self(this);
    std::vector<TaskPool<std::optional<Device>>::Thunk> tasks;
    // Catches the same record stored twice, which the first-record test lets through.
    QSet<QString> queued;
    for (const FavoriteDevice& favorite : stored) {
        // Only a canonical address is dialled: "010.0.0.1" could name another host.
        if (!isIPv4Address(favorite.ip) || firstAt.value(favorite.ip) != favorite.fingerprint ||
            queued.contains(favorite.ip) || state().devices.contains(favorite.ip))
            continue;
        queued.insert(favorite.ip);
        tasks.push_back([self, favorite] {
            return askAddress(self, favorite.ip, favorite.port, favorite.fingerprint, false);
        });
    }
    if (tasks.empty())
        co_return;
    TaskPool<std::optional<Device>> pool(scanPoolLimit(), std::move(tasks));
    co_await registerResults(pool);
}

// True means that addresses were probed, not that a device was found; it is also returned when
// discovery went off midway.
QCoro::Task<bool> NearbyDevicesNotifier::scanAddressRange(QStringList known, int port,
                                                          QString range) {
    if (!isDiscoverable())
        co_return false;
    const auto bounds = parseIpRange(range);
    if (!bounds) {
        // Said once per scan, so a mistyped range is not silently a range of nothing; the
        // caller's default sweep goes on without it.
        log(QStringLiteral("[Scan] Address range \"%1\" is not valid; it is not scanned")
                .arg(range.trimmed()));
        co_return false;
    }
    // Addresses the caller already knows and those listed now are left out of the scan.
    QSet<QString> excluded(known.cbegin(), known.cend());
    for (const QString& ip : state().devices.keys())
        excluded.insert(ip);
    const RangeTargets targets = rangeTargets(bounds->first, bounds->second, excluded);
    if (targets.cut)
        log(QStringLiteral("[Scan] Range %1 has more than %2 addresses; scanning its first %2")
                .arg(range.trimmed())
                .arg(kMaxRangeAddresses));
    if (targets.targets.isEmpty())
        co_return false;
    const ScanNotifier self(this);
    std::vector<TaskPool<std::optional<Device>>::Thunk> tasks;
    for (const QString& ip : targets.targets)
        tasks.push_back(
            [self, ip, port] { return askAddress(self, ip, port, std::nullopt, false); });
    TaskPool<std::optional<Device>> pool(scanPoolLimit(), std::move(tasks));
    co_await registerResults(pool);
    co_return true;
}

// Edits a copy of the state and sets it whole, so whoever watches the state sees the sweep start
// and stop.
void NearbyDevicesNotifier::setRunningIp(const QString& ip, bool running) {
    NearbyDevicesState next = state();
    if (running)
        next.runningIps.insert(ip);
    else
        next.runningIps.remove(ip);
    setState(std::move(next));
}

// Returns at once while a sweep from the same address is marked as running, and marks nothing when
// no address is left to probe.
QCoro::Task<> NearbyDevicesNotifier::sweepSubnet(QStringList known, QString localIp, int port,
                                                 std::optional<int> limit) {
    if (!isDiscoverable() || state().runningIps.contains(localIp))
        co_return;
    QSet<QString> excluded(known.cbegin(), known.cend());
    for (const QString& ip : state().devices.keys())
        excluded.insert(ip);
    const QStringList targets = sweepTargets(localIp, excluded);
    if (targets.isEmpty())
        co_return;
    // Marked before the first co_await, so a second call for this address returns early instead of
    // sweeping alongside.
    setRunningIp(localIp, true);
    const ScanNotifier self(this);
    // The entry is not erased when a sweep ends, so the pool found here can be one that has
    // already finished.
    if (const auto old = m_sweepPools.find(localIp); old != m_sweepPools.end()) {
        old->second.cancel();
        m_sweepPools.erase(old);
    }
    std::vector<TaskPool<std::optional<Device>>::Thunk> tasks;
    for (const QString& ip : targets)
        tasks.push_back(
            [self, ip, port] { return askAddress(self, ip, port, std::nullopt, true); });
    TaskPool<std::optional<Device>> pool(limit.value_or(scanPoolLimit()), std::move(tasks));
    // The stored copy is the handle through which a later sweep cancels this one.
    m_sweepPools.insert_or_assign(localIp, pool);
    std::exception_ptr failure;
    try {
        co_await registerResults(pool);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike. A mark left behind would make later sweeps from
    // this address return at once.
    if (self)
        self->setRunningIp(localIp, false);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace gp
