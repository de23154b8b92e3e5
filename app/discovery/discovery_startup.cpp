#include "discovery/discovery_startup.h"

#include "discovery/multicast/multicast_service.h"
#include "discovery/network_state/network_state_notifier.h"
#include "discovery/scan/scan_service.h"
#include "foundation/async.h"
#include "peer_link/server/home_startup.h"

#include <QCoreApplication>
#include <QTimer>

namespace gp {

namespace {

QCoro::Task<> restartDiscoveryLogged(std::shared_ptr<ScanService> scans) {
    co_await scans->restartDiscovery();
}

QCoro::Task<> announceExitThenQuit(std::shared_ptr<MulticastService> multicast) {
    co_await multicast->sendExitAnnouncement();
    QCoreApplication::exit(0);
}

} // namespace

QCoro::Task<> runHomeStartup(std::shared_ptr<ProviderContainer> container) {
    auto scans = container->readShared<ScanProvider>();
    NetworkStateNotifier& network = container->read<NetworkStateProvider>();
    // A recomputation that finds the same addresses keeps the state and restarts nothing.
    QObject::connect(&network, &NotifierBase::stateChanged, &network, [scans] {
        runDetached(restartDiscoveryLogged(scans), QStringLiteral("Discovery restart failed"),
                    QStringLiteral("Network"));
    });
    network.dispatch(RefreshNetworkStateAction{});
    co_await startServerForHome(container);
    co_await scans->smartScan(true);
}

void exitWithAnnouncement(std::shared_ptr<ProviderContainer> container) {
    QTimer::singleShot(kExitAnnouncementBound, QCoreApplication::instance(),
                       [] { QCoreApplication::exit(0); });
    runDetached(announceExitThenQuit(container->readShared<MulticastProvider>()),
                QStringLiteral("Exit announcement failed"), QStringLiteral("Multicast"));
}

} // namespace gp
