// A server that comes up for the first time, or on another port than before, tells each paired
// device, with an announcing info request from this device's certificate, so the device probes
// the new port and its screenshots find this device again; one that is away then is told again
// until it hears it.

#include "foundation/devices/favorites_provider.h"
#include "foundation/identity/security_context_provider.h"
#include "foundation/logging/network_log.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/init_persistence.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/requests/port_change_notice.h"
#include "peer_link/server/mdns_control.h"
#include "peer_link/server/server_notifier.h"
#include "support/fake_timeline.h"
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

// A paired device that is away when the port changes is told again, more and more rarely, at
// the address its record holds then, until it hears it; a new port starts over; a device that
// is no longer paired is not told any more.
TEST(PortChangeNotice, ADeviceThatWasAwayIsToldAgainUntilItHears) {
    using namespace std::chrono_literals;
    FakeTimeline timeline;
    QList<FavoriteDevice> devices;
    const auto pairedRecord = [](const QString& id, const QString& ip) {
        FavoriteDevice device;
        device.id = id;
        device.fingerprint = QString(40, id.at(0));
        device.ip = ip;
        device.port = 41283;
        device.alias = id;
        device.pairId = QString("theirs-" + id);
        return device;
    };
    devices << pairedRecord("away", "10.0.0.2") << pairedRecord("here", "10.0.0.3");
    FavoriteDevice neverPaired = pairedRecord("unpaired", "10.0.0.4");
    neverPaired.pairId.reset();
    devices << neverPaired;

    QStringList told; // "id ip:port -> port"
    QSet<QString> reachable{"here"};
    NetworkLogNotifier log;
    PortChangeNotice::Dependencies deps;
    deps.devices = [&] { return devices; };
    deps.tell = [&](FavoriteDevice device, int port) -> QCoro::Task<bool> {
        told << QString("%1 %2:%3 -> %4").arg(device.id, device.ip).arg(device.port).arg(port);
        co_return reachable.contains(device.id);
    };
    deps.networkLog = &log;
    deps.timers = timeline.timerFactory();
    PortChangeNotice notice(deps);

    notice.tellPort(41300);
    EXPECT_EQ(told, (QStringList{"away 10.0.0.2:41283 -> 41300", "here 10.0.0.3:41283 -> 41300"}));
    EXPECT_EQ(notice.untold(), QSet<QString>{"away"});

    // Told again after 10 s, then after 20 s more, each time only the one still away.
    told.clear();
    timeline.advance(PortChangeNotice::kFirstRetry - 1ms);
    EXPECT_TRUE(told.isEmpty());
    timeline.advance(1ms);
    EXPECT_EQ(told, QStringList{"away 10.0.0.2:41283 -> 41300"});
    timeline.advance(2 * PortChangeNotice::kFirstRetry - 1ms);
    EXPECT_EQ(told.size(), 1);
    // Meanwhile its record moved (discovery saw it elsewhere); it is back and hears it there.
    devices[0].ip = "10.0.0.9";
    reachable << "away";
    timeline.advance(1ms);
    EXPECT_EQ(told.last(), "away 10.0.0.9:41283 -> 41300");
    EXPECT_TRUE(notice.untold().isEmpty());
    told.clear();
    timeline.advance(PortChangeNotice::kLongestRetry * 2);
    EXPECT_TRUE(told.isEmpty()) << "told again after it heard";

    // The waits grow to the longest and stay there.
    reachable.clear();
    notice.tellPort(41301);
    EXPECT_EQ(told.size(), 2);
    QList<std::chrono::seconds> waits;
    for (int i = 0; i < 8; ++i) {
        const qsizetype before = told.size();
        std::chrono::milliseconds waited{0};
        while (told.size() == before && waited < PortChangeNotice::kLongestRetry + 1s) {
            timeline.advance(1s);
            waited += 1s;
        }
        waits << std::chrono::duration_cast<std::chrono::seconds>(waited);
    }
    EXPECT_EQ(waits, (QList<std::chrono::seconds>{10s, 20s, 40s, 80s, 160s, 300s, 300s, 300s}));
    EXPECT_EQ(notice.untold(), (QSet<QString>{"away", "here"}));

    // One that is no longer paired, or no longer stored, is dropped.
    devices[0].pairId.reset();
    devices.removeAt(1);
    told.clear();
    timeline.advance(PortChangeNotice::kLongestRetry);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(notice.untold().isEmpty());

    QStringList lines;
    for (const auto& entry : log.state())
        lines << entry.log;
    EXPECT_TRUE(lines.contains("[TCP] Telling away, 10.0.0.9:41283 that this server is on port 41300"))
        << lines.join('\n').toStdString();
}
