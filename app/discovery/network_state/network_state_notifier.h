#pragma once
// Holds the network state and recomputes it when dispatched to or when connectivity changes.

#include "discovery/network_state/connectivity_watcher.h"
#include "discovery/network_state/network_address_source.h"
#include "discovery/network_state/network_state.h"
#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"
#include "foundation/timing/one_shot_timer.h"
#include "peer_link/nearby/nearby_collaborators.h"

#include <chrono>
#include <memory>

namespace gp {

// Recomputes the state and starts following connectivity changes (once per notifier).
struct RefreshNetworkStateAction {};

// The usable local addresses in rank order; failures of either source count as nothing found.
QList<QString> readLocalAddresses(NetworkAddressSource& source);

class NetworkStateNotifier : public StateNotifier<NetworkState>, public LocalAddresses {
public:
    static constexpr std::chrono::milliseconds kDebounce{400};

    NetworkStateNotifier(std::unique_ptr<NetworkAddressSource> source,
                         ConnectivityWatcherFactory watcherFactory, TimerFactory timerFactory);

    void dispatch(RefreshNetworkStateAction);

    // The addresses of the last computation, also when the state kept its old list; the /24
    // sweeps of the scans read them.
    const QList<QString>& scanAddresses() const { return m_scanAddresses; }

    QList<QString> localAddresses() const override { return state().localIps; }
    NotifierBase& changes() override { return *this; }

private:
    void watchConnectivity();
    void onConnectivityChanged();
    NetworkState computeNetworkState(const NetworkState& old);

    std::unique_ptr<NetworkAddressSource> m_source;
    ConnectivityWatcherFactory m_watcherFactory;
    std::unique_ptr<ConnectivityWatcher> m_watcher;
    std::unique_ptr<OneShotTimer> m_debounce;
    QList<QString> m_scanAddresses;
};

struct NetworkStateProvider {
    using Value = NetworkStateNotifier;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<NetworkStateNotifier>(
            std::make_unique<SystemNetworkAddressSource>(), systemConnectivityWatcherFactory(),
            systemTimerFactory());
    }
};

} // namespace gp
