// The providers of the client side, built in one container the way the app builds it.

#include "discovery/nearby/nearby_devices_provider.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/init_persistence.h"
#include "peer_link/client/http_clients_provider.h"
#include "peer_link/requests/request_providers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace gp;

// Persistence and device info are overridden with test values before the first read. The nearby
// devices provider is then read both as its access interface and by its own type, and both must
// give one object: a device registered through the interface has to show up in the notifier's
// state. Reading the send provider afterwards must leave the HTTP clients created and a single
// fingerprint registry, whether it is read as a reference or as a shared pointer.
TEST(RequestProviders, TheServerRoutesReachTheOneNearbyDevicesNotifier) {
    test::TemporaryHome home;
    PersistenceSetup setup;
    setup.preferencesFile = home.configDir() + "/glanceport/preferences.json";
    setup.credentials = makeKeyFileStore(home.configDir() + "/glanceport/key");
    ProviderContainer c;
    c.override<PersistenceProvider>(test::runTask(initPersistence(setup)));
    c.override<DeviceRawInfoProvider>(
        std::make_shared<DeviceInfo>(DeviceInfo{DeviceType::mac, "macOS", 1}));

    NearbyDevicesAccess& access = c.read<NearbyDevicesAccessProvider>();
    NearbyDevicesNotifier& nearby = c.read<NearbyDevicesProvider>();
    EXPECT_EQ(&access, static_cast<NearbyDevicesAccess*>(&nearby));
    EXPECT_TRUE(access.isDiscoverable());
    Device device;
    device.ip = "10.0.0.4";
    device.fingerprint = "AB";
    access.registerNearbyDevice(device);
    // Devices are keyed by IP address, and the fingerprint registered as "AB" is held in lower
    // case.
    EXPECT_EQ(nearby.state().devices.find("10.0.0.4")->fingerprint, "ab");

    // The send notifier builds on the same clients and registry.
    c.read<SendProvider>();
    EXPECT_TRUE(c.isCreated<HttpClientsProvider>());
    EXPECT_EQ(c.readShared<FingerprintRegistryProvider>().get(),
              &c.read<FingerprintRegistryProvider>());
}
