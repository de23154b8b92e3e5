// The providers that a lower layer declares and discovery fills: the peer link reaches the
// nearby devices and the network state only through its own small interfaces.

#include "discovery/mdns/mdns_service.h"
#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/network_state/network_state_notifier.h"
#include "foundation/settings/settings_notifier.h"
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

namespace {
// The server's start advertises and browses while the mDNS setting is on; its stop ends both
// whatever the setting says now.
class ServerMdns final : public MdnsControl {
public:
    ServerMdns(std::shared_ptr<MdnsService> mdns, std::function<bool()> enabled)
        : m_mdns(std::move(mdns)), m_enabled(std::move(enabled)) {}
    QCoro::Task<> startAdvertising(int port) override {
        if (m_enabled())
            co_await m_mdns->startAdvertising(port);
    }
    QCoro::Task<> stopAdvertising() override { return m_mdns->stopAdvertising(); }
    QCoro::Task<> startBrowsing() override {
        if (m_enabled())
            co_await m_mdns->startBrowsing();
    }
    QCoro::Task<> stopBrowsing() override { return m_mdns->stopBrowsing(); }

private:
    std::shared_ptr<MdnsService> m_mdns;
    std::function<bool()> m_enabled;
};
} // namespace

std::shared_ptr<MdnsControl> MdnsControlProvider::create(ProviderContainer& c) {
    return std::make_shared<ServerMdns>(
        c.readShared<MdnsProvider>(), [&c] { return c.read<SettingsProvider>().state().mdnsScan; });
}

} // namespace gp
