/*
 * Ties discovery to the app's start and end. At start, a listener on the network state is
 * connected first, then the refresh, the server start and the scan run in that order. At exit, the
 * announcement and a timer race to the same quit step, where a static flag lets only the first one
 * act.
 */
#include "composition/discovery_startup.h"

#include "discovery/multicast/multicast_service.h"
#include "discovery/network_state/network_state_notifier.h"
#include "discovery/scan/scan_service.h"
#include "foundation/async.h"
#include "peer_link/client/http_clients_provider.h"
#include "composition/home_startup.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

namespace gp {

namespace {

QCoro::Task<> restartDiscoveryLogged(std::shared_ptr<ScanService> scans) {
    co_await scans->restartDiscovery();
}

// Once: the requests still in flight end while the app is whole, then the process ends.
void quitOnce(const std::shared_ptr<ProviderContainer>& container) {
    static bool quitting = false;
    // The exchange returns the old value: the first caller gets false and goes on, a later one
    // gets true and leaves.
    if (std::exchange(quitting, true))
        return;
    const HttpClients& clients = container->read<HttpClientsProvider>();
    for (const auto& client : {clients.shortClient, clients.longClient, clients.uploadClient})
        if (client)
            client->abortPending();
    QCoreApplication::exit(0);
}

QCoro::Task<> announceExitThenQuit(std::shared_ptr<ProviderContainer> container) {
    auto multicast = container->readShared<MulticastProvider>();
    co_await multicast->sendExitAnnouncement();
    quitOnce(container);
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
    // Dispatched after the connect, so a state change from this first refresh restarts discovery
    // too.
    network.dispatch(RefreshNetworkStateAction{});
    co_await startServerForHome(container);
    co_await scans->smartScan(true);
}

void exitWithAnnouncement(std::shared_ptr<ProviderContainer> container) {
    // Armed before the sending starts: if the announcement throws or stays suspended, its
    // coroutine never reaches quitOnce, and this timer still ends the process.
    QTimer::singleShot(kExitAnnouncementBound, QCoreApplication::instance(),
                       [container] { quitOnce(container); });
    runDetached(announceExitThenQuit(container), QStringLiteral("Exit announcement failed"),
                QStringLiteral("Multicast"));
}

} // namespace gp
