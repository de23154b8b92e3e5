/*
 * Combines the local addresses, the server state, the device info and the fingerprint into one
 * Device, and publishes it again when the addresses or the server change.
 */
#include "peer_link/server/own_device.h"

#include "peer_link/nearby/nearby_collaborators.h"
#include "peer_link/server/server_notifier.h"

namespace gp {

Device buildOwnDevice(const QList<QString>& localAddresses,
                      const std::optional<ServerState>& server, const DeviceInfo& info,
                      const QString& fingerprint) {
    const QString none = QStringLiteral("-");
    return Device{localAddresses.isEmpty() ? none : localAddresses.first(),
                  server ? server->port : -1,
                  fingerprint,
                  server ? server->alias : none,
                  info.deviceModel,
                  DeviceType::mac,
                  info.monitorCount};
}

OwnDeviceNotifier::OwnDeviceNotifier(ProviderContainer& container) : m_container(container) {
    connect(&container.read<LocalAddressesProvider>().changes(), &NotifierBase::stateChanged, this,
            &OwnDeviceNotifier::rebuild);
    connect(&container.read<ServerProvider>(), &NotifierBase::stateChanged, this,
            &OwnDeviceNotifier::rebuild);
    // The signals report only later changes, so the first state has to be built here.
    rebuild();
}

void OwnDeviceNotifier::rebuild() {
    // Everything is read afresh, whichever signal came. Device info and fingerprint have no signal
    // connected here, so a change in them shows only at the next rebuild.
    setState(buildOwnDevice(m_container.read<LocalAddressesProvider>().localAddresses(),
                            m_container.read<ServerProvider>().state(),
                            m_container.read<DeviceInfoProvider>(),
                            m_container.read<ServerIdentityProvider>().fingerprint));
}

} // namespace gp
