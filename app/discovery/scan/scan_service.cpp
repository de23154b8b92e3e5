/*
 * Runs the scans for nearby devices and restarts discovery when asked. Scans are gated by the
 * scanningNow flag of the nearby notifier and by a running server, and their failures end in the
 * log, not at the caller. Restart requests are gathered into one loop, whose passes stop and start
 * mDNS and multicast in order and whose failure does reach the waiting callers. Lifecycle changes
 * stop discovery in the background and bring it back afterwards. State is reached through the
 * dependencies and read again after suspensions, because it may change while a coroutine waits.
 */
#include "discovery/scan/scan_service.h"

#include "discovery/multicast/multicast_service.h"
#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/network_state/network_state_notifier.h"
#include "discovery/scan/scan_targets.h"
#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/identity/security_context_provider.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/timing/timer_wait.h"
#include "foundation/utils/platform.h"
#include "peer_link/requests/peer_request_ui.h"
#include "peer_link/server/server_notifier.h"

namespace gp {

namespace {

// Rethrowing is how the stored exception gets its type back; anything not derived from
// std::exception gets a fixed text.
QString scanFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QCoro::Task<> ScanService::wait(std::chrono::milliseconds delay) {
    return waitOnTimer(m_deps.timers, delay);
}

QCoro::Task<> ScanService::quickScan() {
    // The local copy shares ownership, so the notifier stays alive while this coroutine is
    // suspended.
    auto nearby = m_deps.nearby;
    // The flag is only read here. A quick scan gives way to a running smart scan but does not
    // itself hold off other scans.
    if (!m_deps.serverPort() || nearby->state().scanningNow)
        co_return;
    std::exception_ptr failure;
    try {
        co_await nearby->refreshNearbyDevices(false);
        if (m_deps.settings().multicastScan)
            nearby->announceNearby(false, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        nearby->log(QStringLiteral("[Scan] Quick scan failed: ") + scanFailureText(failure));
}

QCoro::Task<> ScanService::dispatch(QuickScanAction) {
    if (!m_deps.nearby->state().scanningNow)
        co_await quickScan();
}

// Goes from the cheap steps to the costly ones: refresh what is listed, browse and announce, wait
// for answers, check the favorites, and only then probe whole ranges if fullNetScan is set.
QCoro::Task<> ScanService::smartScan(bool first, bool force) {
    auto nearby = m_deps.nearby;
    if (!m_deps.serverPort() || nearby->state().scanningNow)
        co_return;
    // Set before the first suspension, so a second call made meanwhile returns at the check above.
    nearby->setScanningNow(true);
    std::exception_ptr failure;
    try {
        const SettingsState settings = m_deps.settings();
        if (!first)
            co_await nearby->refreshNearbyDevices(force);
        if (settings.mdnsScan)
            co_await m_deps.mdns->startBrowsing();
        if (settings.multicastScan)
            nearby->announceNearby(first || force, true);
        // With both methods off nobody was asked, so there are no answers to wait for.
        if (settings.multicastScan || settings.mdnsScan)
            co_await wait(kAnnouncementWait);
        const QList<FavoriteDevice> stored = m_deps.favorites();
        co_await nearby->checkStoredDevices(stored);
        if (settings.fullNetScan) {
            const int port = m_deps.settings().port;
            QStringList known;
            // The favorites are read again instead of using the stored list, since they may have
            // changed during checkStoredDevices().
            for (const FavoriteDevice& favorite : m_deps.favorites())
                known << favorite.ip;
            bool rangeRan = false;
            if (settings.scanIpRange)
                rangeRan = co_await nearby->scanAddressRange(known, port, *settings.scanIpRange);
            const QStringList subnets = subnetRepresentatives(m_deps.scanAddresses());
            // The subnet sweep is the fallback for when no range scan ran, and the first scan
            // leaves it out. A first scan can still run a configured address range.
            if (!rangeRan && !first && !subnets.isEmpty())
                co_await sweepSubnets(known, port, subnets);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        nearby->log(QStringLiteral("[Scan] Smart scan failed: ") + scanFailureText(failure));
    // Reached after a failure too, as everything thrown above was caught. If the flag stayed set,
    // later scans would all return at once.
    nearby->setScanningNow(false);
}

QCoro::Task<> ScanService::sweepSubnets(const QStringList& known, int port,
                                        const QStringList& subnets) {
    auto nearby = m_deps.nearby;
    if (!isDesktop()) {
        // One subnet after the other: a failure ends the loop and the remaining subnets are not
        // swept.
        for (const QString& address : subnets)
            co_await nearby->sweepSubnet(known, address, port);
        co_return;
    }
    // Together the sweeps keep at most 256 requests open.
    const int limit = sweepLimit(int(subnets.size()));
    std::vector<QCoro::Task<>> sweeps;
    // A QCoro task starts running when it is created, so all sweeps are under way before the first
    // is awaited.
    for (const QString& address : subnets)
        sweeps.push_back(nearby->sweepSubnet(known, address, port, limit));
    std::exception_ptr failure;
    // Each sweep is awaited even after one has failed, so none is still running when this returns.
    // The first failure in subnet order is the one passed on.
    for (auto& sweep : sweeps) {
        try {
            co_await sweep;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Callers that arrive while a restart is running join its loop and finish with it, so restarts
// never overlap.
QCoro::Task<> ScanService::restartDiscovery() {
    // Counted before looking for a loop: a running loop compares this number after its pass and so
    // notices the new request.
    ++m_restartRequests;
    // Held here: a pass that ends without waiting has cleared the loop before this resumes.
    std::optional<SharedCompletion<>> loop = m_restartLoop;
    if (!loop) {
        loop.emplace();
        // Must be stored before the loop starts. If the loop ended without suspending, its reset
        // would otherwise come first and a finished loop would be left here for later callers to
        // join.
        m_restartLoop = loop;
        runDetached(runRestartLoop(*loop), QStringLiteral("Discovery restart failed"),
                    QStringLiteral("Network"));
    }
    co_await loop->wait();
}

QCoro::Task<> ScanService::runRestartLoop(SharedCompletion<> loop) {
    std::optional<quint64> handled;
    // handled starts empty, so at least one pass runs. If the first pass sees 1 and three more
    // requests arrive during it, the count is 4, and a single second pass with seen = 4 covers all
    // three.
    while (handled != m_restartRequests) {
        const quint64 seen = m_restartRequests;
        std::exception_ptr failure;
        try {
            co_await restartDiscoveryOnce();
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure that a later request overtook is dropped: the next pass decides.
        if (failure && seen == m_restartRequests) {
            // Cleared before the waiters are told, so one that requests another restart at once
            // starts a new loop and does not join the finished one.
            m_restartLoop.reset();
            loop.fail(failure);
            co_return;
        }
        handled = seen;
    }
    m_restartLoop.reset();
    loop.complete();
}

QCoro::Task<> ScanService::restartDiscoveryOnce() {
    co_await m_deps.mdns->stopAdvertising();
    co_await m_deps.mdns->stopBrowsing();
    const bool started = co_await restartMulticast();
    // When the listener was started, restartMulticast() has already dealt with the refresh;
    // running it here as well would probe the listed devices twice.
    if (!started)
        refreshAfterRestart();
    // Read only now, after the suspensions, so a server that stopped meanwhile is not advertised.
    const std::optional<int> port = m_deps.serverPort();
    if (port && m_deps.nearby->isDiscoverable() && m_deps.settings().mdnsScan) {
        co_await m_deps.mdns->startAdvertising(*port);
        co_await m_deps.mdns->startBrowsing();
    }
}

QCoro::Task<bool> ScanService::restartMulticast() {
    auto multicast = m_deps.multicast;
    multicast->clearInterfaceCache();
    if (m_deps.nearby->isDiscoverable() && m_deps.settings().multicastScan) {
        // The wait comes first: the listener's new membership reports go out spread too, and
        // the old listener serves meanwhile.
        if (m_deps.serverPort()) {
            // A jitter of zero skips the wait entirely, and without a server none is drawn.
            if (const std::chrono::milliseconds delay = m_deps.jitter(kRestartSpread);
                delay > std::chrono::milliseconds::zero())
                co_await wait(delay);
        }
        co_await multicast->startMulticastListener();
        // Read again after the wait: the server or discovery may have stopped meanwhile. The
        // announcement goes first: a device that has just joined this network is found by it,
        // and the spread refresh of what was listed takes a while.
        if (m_deps.serverPort() && m_deps.nearby->isDiscoverable()) {
            multicast->sendAnnouncement(true, false);
            refreshAfterRestart();
        }
        // True says that the listener was started, even if the server stopped during the wait and
        // both announcement and refresh were left out.
        co_return true;
    }
    co_await multicast->stopMulticastListener();
    co_return false;
}

void ScanService::refreshAfterRestart() {
    // Not awaited: the restart pass goes on to mDNS while the refresh spreads its probes.
    runDetached(m_deps.nearby->refreshNearbyDevices(false, RefreshPace::spread),
                QStringLiteral("The refresh after a discovery restart failed"),
                QStringLiteral("Network"));
}

// Acts only off the desktop. The background value shuts discovery down; any other value takes the
// path that resumes it.
QCoro::Task<> ScanService::onLifecycleChange(AppLifecycle value) {
    if (isDesktop())
        co_return;
    auto multicast = m_deps.multicast;
    auto mdns = m_deps.mdns;
    if (value == AppLifecycle::background) {
        // Awaited first, so mDNS stops only once the exit announcement is done.
        co_await multicast->announceExitAndDrain();
        co_await mdns->stopAdvertising();
        co_await mdns->stopBrowsing();
        co_return;
    }
    // The refresh computes synchronously, so the address list is current before the listener
    // starts and the quick scan runs.
    m_deps.refreshNetworkState();
    co_await multicast->startMulticastListener();
    bool restarted = false;
    if (const std::optional<int> port = m_deps.serverPort()) {
        // The stored state may still name a port after a pause, so the server itself is probed.
        const bool alive = co_await m_deps.isServerAlive(*port);
        if (!alive) {
            restarted = true;
            std::optional<QString> failure;
            try {
                co_await m_deps.restartServer();
            } catch (const std::exception& e) {
                // Kept as text so that a failed restart does not end the resume; quickScan()
                // checks for a server port on its own.
                failure = errorText(e);
            }
            if (failure)
                m_deps.showError(*failure);
        }
        co_await quickScan();
    }
    const std::optional<int> port = m_deps.serverPort();
    // After a restart attempt, successful or not, mDNS is not started from here. The port is read
    // again because the restart may have changed or removed it.
    if (!restarted && port && m_deps.settings().mdnsScan) {
        runDetached(mdns->startAdvertising(*port), QStringLiteral("mDNS start failed"),
                    QStringLiteral("Mdns"));
        runDetached(mdns->startBrowsing(), QStringLiteral("mDNS start failed"),
                    QStringLiteral("Mdns"));
    }
}

// The functions capture the container by reference, so it must outlive the service. They look the
// state up on each call and therefore see later settings, ports and favorites without a rebuild.
std::shared_ptr<ScanService> ScanProvider::create(ProviderContainer& c) {
    ScanService::Dependencies deps;
    deps.nearby = c.readShared<NearbyDevicesProvider>();
    deps.jitter = randomJitter();
    deps.multicast = c.readShared<MulticastProvider>();
    deps.mdns = c.readShared<MdnsProvider>();
    deps.settings = [&c] { return c.read<SettingsProvider>().state(); };
    deps.serverPort = [&c]() -> std::optional<int> {
        // Asking for the port must not create the server as a side effect; one not yet created
        // counts as not running.
        if (!c.isCreated<ServerProvider>())
            return std::nullopt;
        const auto& server = c.read<ServerProvider>().state();
        return server ? std::optional<int>(server->port) : std::nullopt;
    };
    deps.favorites = [&c] { return c.read<FavoritesProvider>().state(); };
    deps.scanAddresses = [&c] { return c.read<NetworkStateProvider>().scanAddresses(); };
    deps.refreshNetworkState = [&c] {
        c.read<NetworkStateProvider>().dispatch(RefreshNetworkStateAction{});
    };
    deps.isServerAlive = [&c](int port) {
        return isOwnServerRunning(c.read<SecurityContextProvider>().state().certificateHash, port);
    };
    deps.restartServer = [&c]() -> QCoro::Task<> {
        co_await c.read<ServerProvider>().restartServerFromSettings();
    };
    deps.showError = [&c](const QString& message) {
        auto& ui = c.read<PeerRequestUiProvider>();
        // Without a mounted root the message is dropped, not kept for later.
        if (ui.isRootMounted())
            ui.showErrorNotice(message);
    };
    return std::make_shared<ScanService>(std::move(deps));
}

} // namespace gp
