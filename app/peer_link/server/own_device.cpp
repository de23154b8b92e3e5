#include "peer_link/server/own_device.h"

#include "discovery/network_state/network_state_notifier.h"
#include "peer_link/server/server_notifier.h"

namespace gp {

Device buildOwnDevice(const NetworkState& network, const std::optional<ServerState>& server,
                      const DeviceInfo& info, const QString& fingerprint) {
    const QString none = QStringLiteral("-");
    return Device{network.localIps.isEmpty() ? none : network.localIps.first(),
                  server ? server->port : -1,
                  fingerprint,
                  server ? server->alias : none,
                  info.deviceModel,
                  DeviceType::mac,
                  info.monitorCount};
}

OwnDeviceNotifier::OwnDeviceNotifier(ProviderContainer& container) : m_container(container) {
    connect(&container.read<NetworkStateProvider>(), &NotifierBase::stateChanged, this,
            &OwnDeviceNotifier::rebuild);
    connect(&container.read<ServerProvider>(), &NotifierBase::stateChanged, this,
            &OwnDeviceNotifier::rebuild);
    rebuild();
}

void OwnDeviceNotifier::rebuild() {
    setState(buildOwnDevice(m_container.read<NetworkStateProvider>().state(),
                            m_container.read<ServerProvider>().state(),
                            m_container.read<DeviceInfoProvider>(),
                            m_container.read<ServerIdentityProvider>().fingerprint));
}

} // namespace gp
