/*
 * Builds the device probe and the send notifier from the services held in the container. Whatever
 * can change or start later, such as the running server, the settings and this device's
 * description, is passed as a function that reads it at the time of use. Those functions and the
 * raw pointers refer to the container and its services, so these must outlive the objects built
 * here.
 */
#include "peer_link/requests/request_providers.h"

#include "foundation/devices/favorites_provider.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/client/http_clients_provider.h"
#include "peer_link/messages/own_description.h"
#include "peer_link/requests/favorites_paired_device_store.h"
#include "peer_link/server/own_device.h"
#include "peer_link/server/server_notifier.h"

namespace gp {

std::shared_ptr<DeviceProbeService> DeviceProbeProvider::create(ProviderContainer& c) {
    DeviceProbeService::Dependencies deps;
    deps.shortClient = c.read<HttpClientsProvider>().shortClient;
    deps.registry = c.readShared<FingerprintRegistryProvider>();
    // Read once at creation, whereas ownDescription below reads the certificate hash again on each
    // call.
    deps.ownFingerprint = c.read<SecurityContextProvider>().state().certificateHash;
    // Read when asked: the server is created later than the probe.
    deps.runningServerPort = [&c]() -> std::optional<int> {
        const auto& server = c.read<ServerProvider>().state();
        return server ? std::optional<int>(server->port) : std::nullopt;
    };
    // The running server's alias and port, else the settings'.
    deps.ownDescription = [&c] {
        const auto& server = c.read<ServerProvider>().state();
        const SettingsState& settings = c.read<SettingsProvider>().state();
        return ownRegisterDto(server ? server->alias : settings.deviceName,
                              c.read<SecurityContextProvider>().state().certificateHash,
                              server ? server->port : settings.port,
                              c.read<DeviceRawInfoProvider>());
    };
    deps.networkLog = &c.read<NetworkLogProvider>();
    return std::make_shared<DeviceProbeService>(std::move(deps));
}

std::shared_ptr<SendNotifier> SendProvider::create(ProviderContainer& c) {
    SendNotifier::Dependencies deps;
    deps.longClient = c.read<HttpClientsProvider>().longClient;
    deps.registry = c.readShared<FingerprintRegistryProvider>();
    // The store gets a function instead of the favorites themselves, so creating the send notifier
    // does not by itself read them here.
    deps.favorites = std::make_shared<FavoritesPairedDeviceStore>(
        [&c] { return c.readShared<FavoritesProvider>(); });
    deps.ownDevice = [&c] { return c.read<OwnDeviceProvider>().state(); };
    deps.nearby = &c.read<DeviceRecheckProvider>();
    deps.ui = c.readShared<PeerRequestUiProvider>();
    deps.networkLog = &c.read<NetworkLogProvider>();
    deps.includeCursor = [&c] { return c.read<SettingsProvider>().state().includeCursor; };
    // Shared with the container, so that whoever else reads this provider there works on the same
    // list of awaited captures.
    deps.pendingCaptures = c.readShared<PendingCapturesProvider>();
    return std::make_shared<SendNotifier>(std::move(deps));
}

} // namespace gp
