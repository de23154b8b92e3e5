#include "peer_link/requests/port_change_notice.h"

#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/logging/logger.h"
#include "foundation/logging/network_log.h"
#include "foundation/logging/peer_field.h"
#include "peer_link/requests/request_providers.h"

namespace gp {

namespace {

QCoro::Task<> tellOnePairedDevice(DeviceProbeService* probe, FavoriteDevice device) {
    // The answer is not needed: the request itself carries the announcement.
    auto told = probe->fetchDeviceInfo(true, device.ip, device.port, device.fingerprint);
    co_await std::move(told);
}

} // namespace

void tellPairedDevicesOfPort(ProviderContainer& container, int port) {
    // The server runs whether or not its paired devices can be told.
    try {
        DeviceProbeService* probe = &container.read<DeviceProbeProvider>();
        auto& networkLog = container.read<NetworkLogProvider>();
        for (const FavoriteDevice& device : container.read<FavoritesProvider>().state()) {
            if (!device.isPaired())
                continue;
            networkLog.addNetworkLogLine(
                QStringLiteral("[TCP] Telling %1, %2:%3 that this server is on port %4")
                    .arg(loggedPeerField(device.alias), device.ip)
                    .arg(device.port)
                    .arg(port));
            runDetached(tellOnePairedDevice(probe, device),
                        QStringLiteral("Telling a paired device of the port failed"),
                        QStringLiteral("Server"));
        }
    } catch (const std::exception& error) {
        Logger::get(QStringLiteral("Server"))
            .warning(QStringLiteral("Could not tell the paired devices of the port"),
                     QString::fromUtf8(error.what()));
    }
}

} // namespace gp
