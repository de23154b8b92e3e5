// A server that comes up for the first time, or on another port than before, tells each paired
// device, with an announcing info request from this device's certificate, so the device probes
// the new port and its screenshots find this device again.

#include "foundation/devices/favorites_provider.h"
#include "foundation/identity/security_context_provider.h"
#include "foundation/logging/network_log.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/init_persistence.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/server/mdns_control.h"
#include "peer_link/server/server_notifier.h"
#include "support/test_env.h"
#include "support/test_identity.h"
#include "support/tls_test_server.h"
#include "support/tls_test_tools.h"

#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

TEST(PortChangeNotice, ANewPortIsToldToEachPairedDeviceAndOnlyThen) {
    GP_REQUIRE_PRIVATE_NETWORK();
    TemporaryHome home;
    PersistenceSetup setup;
    setup.preferencesFile = home.configDir() + "/glanceport/preferences.json";
    setup.credentials = makeKeyFileStore(home.configDir() + "/glanceport/key");
    ProviderContainer c;
    c.override<PersistenceProvider>(runTask(initPersistence(setup)));
    c.override<DeviceRawInfoProvider>(
        std::make_shared<DeviceInfo>(DeviceInfo{DeviceType::mac, "macOS", 1}));
    c.override<MdnsControlProvider>(std::make_shared<NoMdnsService>());
    c.override<NearbyDevicesAccessProvider>(std::make_shared<PlainNearbyDevices>());
    const QString ownFingerprint = c.read<SecurityContextProvider>().state().certificateHash;

    // The paired device, and one that was never paired.
    const TestIdentity peerIdentity = makeTestIdentity("paired peer");
    TlsTestServer peer(peerIdentity);
    ASSERT_TRUE(peer.listen());
    peer.setHandler([](const TlsTestServer::Request&) {
        return TlsTestServer::Reply{404, R"({"message":"Not available"})"};
    });
    FavoriteDevice paired;
    paired.id = "mine";
    paired.fingerprint = peerIdentity.fingerprint;
    paired.ip = "127.0.0.1";
    paired.port = peer.port();
    paired.alias = "Phone";
    paired.pairId = QString("theirs");
    FavoriteDevice unpaired = paired;
    unpaired.id = "other";
    unpaired.fingerprint = QString(40, QLatin1Char('c'));
    unpaired.port = 9; // nothing listens there
    unpaired.pairId.reset();
    auto& favorites = c.read<FavoritesProvider>();
    runTask(favorites.dispatch(SaveFavoriteAction{paired}));
    runTask(favorites.dispatch(SaveFavoriteAction{unpaired}));

    auto server = std::make_shared<ServerNotifier>(c);
    server->setReadinessProbeTimeout(std::chrono::seconds(10));
    c.override<ServerProvider>(server);
    // The first start tells: the port may have changed while the app was not running.
    ASSERT_TRUE(runTask(server->startServer("Desk", 41283)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 1; }, 10000));
    // The same port again tells nobody.
    ASSERT_TRUE(runTask(server->restartServer("Desk", 41283)));
    QTest::qWait(200);
    EXPECT_EQ(peer.requests().size(), 1);

    ASSERT_TRUE(runTask(server->restartServer("Desk", 41300)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 2; }, 10000));
    const auto& told = peer.requests().last();
    EXPECT_EQ(told.method, "GET");
    EXPECT_EQ(told.clientFingerprint, ownFingerprint);
    const QUrl url(QString::fromUtf8("https://x" + told.target));
    EXPECT_EQ(url.path(), "/corvane/remote/info");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("deviceId"), ownFingerprint);
    EXPECT_TRUE(query.hasQueryItem("announce"));
    EXPECT_EQ(query.queryItemValue("port"), "41300");
    QStringList lines;
    for (const auto& entry : c.read<NetworkLogProvider>().state())
        lines << entry.log;
    EXPECT_TRUE(lines.contains(
        QString("[TCP] Telling Phone, 127.0.0.1:%1 that this server is on port 41300")
            .arg(peer.port())))
        << lines.join('\n').toStdString();
    runTask(server->stopServer());
}
