/*
 * Wires the nearby-devices notifier from the container's providers, with random jitter on its
 * heartbeat ticks, and hands out the multicast service as its announcer.
 */
#include "discovery/nearby/nearby_devices_provider.h"

#include "discovery/multicast/multicast_service.h"
#include "foundation/devices/favorites_provider.h"
#include "peer_link/requests/favorites_paired_device_store.h"
#include "peer_link/requests/request_providers.h"

namespace gp {

std::shared_ptr<NearbyDevicesNotifier> NearbyDevicesProvider::create(ProviderContainer& c) {
    NearbyDevicesNotifier::Dependencies deps;
    deps.jitter = randomJitter();
    deps.probe = c.readShared<DeviceProbeProvider>();
    // The store gets a function rather than the favorites themselves, so FavoritesProvider is read
    // when the store calls it; the captured container must outlive the store.
    deps.favorites = std::make_shared<FavoritesPairedDeviceStore>(
        [&c] { return c.readShared<FavoritesProvider>(); });
    deps.heartbeat = c.readShared<HeartbeatTickProvider>();
    deps.announcer = c.readShared<NearbyAnnouncerProvider>();
    deps.sessions = c.readShared<ActiveSessionSourceProvider>();
    // The same provider serves both roles: plain probes above and hellos here.
    deps.hello = c.readShared<DeviceProbeProvider>();
    deps.networkLog = &c.read<NetworkLogProvider>();
    return std::make_shared<NearbyDevicesNotifier>(std::move(deps));
}

std::shared_ptr<NearbyAnnouncer> NearbyAnnouncerProvider::create(ProviderContainer& c) {
    return c.readShared<MulticastProvider>();
}

} // namespace gp
