// The providers that a lower layer declares and discovery fills: the peer link reaches the
// nearby devices and the network state only through its own small interfaces.

#include "discovery/mdns/mdns_service.h"
#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/network_state/network_state_notifier.h"
#include "peer_link/nearby/nearby_collaborators.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/server/mdns_control.h"

namespace gp {

// The server's routes reach the nearby-devices notifier.
std::shared_ptr<NearbyDevicesAccess> NearbyDevicesAccessProvider::create(ProviderContainer& c) {
    return c.readShared<NearbyDevicesProvider>();
}

// Requests recheck an unanswered device through the same notifier.
std::shared_ptr<DeviceRecheck> DeviceRecheckProvider::create(ProviderContainer& c) {
    return c.readShared<NearbyDevicesProvider>();
}

// This device's description follows the network state.
std::shared_ptr<LocalAddresses> LocalAddressesProvider::create(ProviderContainer& c) {
    return c.readShared<NetworkStateProvider>();
}

// The server's start and stop advertise and browse through the mDNS service.
std::shared_ptr<MdnsControl> MdnsControlProvider::create(ProviderContainer& c) {
    return c.readShared<MdnsProvider>();
}

} // namespace gp
