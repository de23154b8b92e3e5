#pragma once
// The scans that find peers actively (the quick scan of the listed devices, the smart scan of
// stored devices, the user's range and the local /24 subnets) and the discovery restart that
// rebuilds the multicast listener and mDNS as one coalesced pass.

#include "discovery/mdns/mdns_service.h"
#include "discovery/multicast/multicast_control.h"
#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/settings/settings_state.h"

#include <functional>

namespace gp {

// The capture tab's start: a quick scan unless a smart scan runs.
struct QuickScanAction {};

// The app's lifecycle as phones deliver it; desktops ignore it.
enum class AppLifecycle { foreground, background };

class ScanService {
public:
    static constexpr std::chrono::milliseconds kAnnouncementWait{750};
    // A network change reaches every instance of an office at once: each waits up to this
    // long before it restarts its listener, announces itself and starts the spread refresh
    // of its list, so that their packets do not all meet in the same second.
    static constexpr std::chrono::seconds kRestartSpread{10};

    struct Dependencies {
        std::shared_ptr<NearbyDevicesNotifier> nearby;
        std::shared_ptr<MulticastControl> multicast;
        std::shared_ptr<MdnsControl> mdns = std::make_shared<NoMdnsService>();
        std::function<SettingsState()> settings;
        // The running server's port; none while it is stopped.
        std::function<std::optional<int>()> serverPort;
        std::function<QList<FavoriteDevice>()> favorites = [] { return QList<FavoriteDevice>{}; };
        // The local addresses the /24 sweeps start from.
        std::function<QStringList()> scanAddresses = [] { return QStringList{}; };
        TimerFactory timers = systemTimerFactory();
        // Spreads the refresh and the announcement after a restart; none: at once.
        Jitter jitter = noJitter();
        // For the return to the foreground on phones.
        std::function<void()> refreshNetworkState = [] {};
        // Whether the own server still answers on its port.
        std::function<QCoro::Task<bool>(int port)> isServerAlive;
        // Restarts the server from the settings; raises its failure.
        std::function<QCoro::Task<>()> restartServer;
        // Shows a failure to the user while the root is mounted.
        std::function<void(const QString&)> showError = [](const QString&) {};
    };

    explicit ScanService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

    // None of the scans raises: a failing step becomes one "[Scan] " line.
    QCoro::Task<> quickScan();
    QCoro::Task<> smartScan(bool first = false, bool force = false);
    QCoro::Task<> scanNow() { return smartScan(false, true); }
    QCoro::Task<> dispatch(QuickScanAction);

    // Joins the running restart loop (which then makes one more pass) or starts one; fails
    // when a pass fails that no later request overtook.
    QCoro::Task<> restartDiscovery();
    QCoro::Task<> restartDiscoveryOnce();
    // Whether the listener runs afterwards.
    QCoro::Task<bool> restartMulticast();

    // Phones: the background announces the exit and stops mDNS; the foreground rebuilds the
    // network state and the listener, repairs a server that no longer answers and rescans.
    QCoro::Task<> onLifecycleChange(AppLifecycle value);

private:
    QCoro::Task<> runRestartLoop(SharedCompletion<> loop);
    QCoro::Task<> sweepSubnets(const QStringList& known, int port, const QStringList& subnets);
    QCoro::Task<> wait(std::chrono::milliseconds delay);
    // Starts the spread refresh of the listed devices that follows a restart.
    void refreshAfterRestart();

    Dependencies m_deps;
    quint64 m_restartRequests = 0;
    std::optional<SharedCompletion<>> m_restartLoop;
};

struct ScanProvider {
    using Value = ScanService;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
