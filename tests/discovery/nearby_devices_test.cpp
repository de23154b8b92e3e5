// The nearby-devices notifier with a fake timeline, a fake probe and fake collaborators.

#include "discovery/nearby/nearby_devices_notifier.h"
#include "support/fake_timeline.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

struct FakeProbe final : DeviceInfoProbe {
    std::optional<Device> answer;
    QStringList calls;
    QCoro::Task<std::optional<Device>> fetchDeviceInfo(bool announce, QString ip, int port,
                                                       std::optional<QString> expected) override {
        // The bool is formatted as a number, so false becomes 0, and a missing expected
        // fingerprint becomes a dash.
        calls << QStringLiteral("%1 %2:%3 %4")
                     .arg(announce)
                     .arg(ip)
                     .arg(port)
                     .arg(expected.value_or("-"));
        // The caller gets its own copy, so the answer stays set for later probes until the test
        // resets it.
        std::optional<Device> copy = answer;
        co_return copy;
    }
};

// Records each address update as "fingerprint alias ip:port" and stores nothing else, so an empty
// list means that no favorite was touched.
struct FakeFavorites final : FavoriteAddressUpdater {
    QStringList updates;
    QCoro::Task<> updateFavoriteAddress(QString fingerprint, QString alias, QString ip,
                                        int port) override {
        updates << QStringLiteral("%1 %2 %3:%4").arg(fingerprint, alias, ip).arg(port);
        co_return;
    }
};

// Counts the ticks without checking any device. Failed checks and last contact times therefore
// change only through what a test does itself.
struct CountingTick final : HeartbeatTick {
    int ticks = 0;
    void runHeartbeatTick(NearbyDevicesNotifier&) override { ++ticks; }
};

// Hands back the fingerprints exactly as the test wrote them. Matching them whatever their letter
// case is left to the notifier.
struct FakeSessions final : ActiveSessionSource {
    QSet<QString> running;
    QSet<QString> activeSessionFingerprints() const override { return running; }
};

// Two calls with the same arguments give equal devices, which the test of an equal registration
// relies on. The default alias is the "Mac" seen in the expected removal lines.
Device device(const QString& ip, const QString& fingerprint, const QString& alias = "Mac") {
    Device d;
    d.ip = ip;
    d.port = 41283;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.deviceType = DeviceType::mac;
    return d;
}

// Builds a fresh notifier for each test, with time that moves only when the test advances the
// timeline. The fakes are shared with the notifier, so a test can change their answers after
// construction.
class NearbyDevicesTest : public ::testing::Test {
protected:
    NearbyDevicesTest() {
        NearbyDevicesNotifier::Dependencies deps;
        deps.clock = std::make_shared<test::TimelineClock>(timeline);
        deps.timers = timeline.timerFactory();
        deps.probe = probe;
        deps.favorites = favorites;
        deps.heartbeat = tick;
        deps.sessions = sessions;
        // The log is passed by address and not owned by the notifier. It is declared before the
        // notifier, so it is destroyed after it.
        deps.networkLog = &log;
        notifier = std::make_unique<NearbyDevicesNotifier>(deps);
    }
    // The keys come in the order of the device map, so comparing this list checks the places of
    // the devices and not just their presence.
    QStringList ips() const { return notifier->state().devices.keys(); }
    QStringList logLines() const {
        QStringList out;
        for (const auto& e : log.state())
            out << e.log;
        return out;
    }

    test::FakeTimeline timeline;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    std::shared_ptr<FakeFavorites> favorites = std::make_shared<FakeFavorites>();
    std::shared_ptr<CountingTick> tick = std::make_shared<CountingTick>();
    std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
    NetworkLogNotifier log;
    std::unique_ptr<NearbyDevicesNotifier> notifier;
};

} // namespace

// The list is keyed by address but a device is known by its fingerprint. The four cases are a new
// device, a change in place, a move to another address, and a new device at a held address.
TEST_F(NearbyDevicesTest, RegistrationKeepsOrderAndMovesByFingerprint) {
    notifier->registerNearbyDevice(device("10.0.0.1", "aa", "One"));
    notifier->registerNearbyDevice(device("10.0.0.2", "bb", "Two"));
    notifier->registerNearbyDevice(device("10.0.0.3", "cc", "Three"));
    // Updated at its address: keeps its place.
    notifier->registerNearbyDevice(device("10.0.0.2", "bb", "Two renamed"));
    EXPECT_EQ(ips(), QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    // Moved: one entry, now at the end; an upper-cased fingerprint is the same device.
    notifier->registerNearbyDevice(device("10.0.0.9", "AA", "One"));
    EXPECT_EQ(ips(), QStringList({"10.0.0.2", "10.0.0.3", "10.0.0.9"}));
    // The device was registered as "AA" but is stored as "aa", so fingerprints are brought to
    // lower case on the way in.
    EXPECT_EQ(notifier->state().devices.find("10.0.0.9")->fingerprint, "aa");
    EXPECT_FALSE(notifier->lastSeenAt("10.0.0.1"));
    // Another fingerprint at a held address replaces that entry in its place.
    notifier->registerNearbyDevice(device("10.0.0.3", "dd", "Four"));
    EXPECT_EQ(ips(), QStringList({"10.0.0.2", "10.0.0.3", "10.0.0.9"}));
    EXPECT_TRUE(notifier->heartbeatRecord("cc")); // until a cleanup drops it
    // No time has passed here, so cc's record goes because the device is no longer listed and not
    // because of its age.
    notifier->cleanupHeartbeatRecords(notifier->clock().now());
    EXPECT_FALSE(notifier->heartbeatRecord("cc"));

    // The wording follows the fingerprint: a known one is "Updated", with both addresses if it
    // moved, while dd is "Discovered" although its address was already held.
    EXPECT_EQ(logLines(),
              QStringList(
                  {"[TCP] Discovered One, 10.0.0.1", "[TCP] Discovered Two, 10.0.0.2",
                   "[TCP] Discovered Three, 10.0.0.3", "[TCP] Updated Two renamed, 10.0.0.2",
                   "[TCP] Updated One, 10.0.0.1 => 10.0.0.9", "[TCP] Discovered Four, 10.0.0.3"}));
}

// Registering an identical device still counts as contact: it clears the failures and the
// suspicion, but emits no state change and writes no log line.
TEST_F(NearbyDevicesTest, AnEqualRegistrationOnlyResetsTheRecord) {
    notifier->registerNearbyDevice(device("10.0.0.1", "aa"));
    notifier->markMdnsLost("aa", "10.0.0.1", 41283);
    EXPECT_TRUE(notifier->suspectFingerprints().contains("aa"));
    EXPECT_EQ(tick->ticks, 1); // the lost device is checked at once
    // The failures are set by hand, since the counting tick performs no checks that could fail.
    notifier->heartbeatRecordFor("aa").failedChecks = 2;
    // Moves the clock away from the first registration, so that the times compared below can match
    // only if the second one wrote them.
    timeline.advance(5s);

    int changes = 0;
    QObject::connect(notifier.get(), &NotifierBase::stateChanged, [&] { ++changes; });
    notifier->registerNearbyDevice(device("10.0.0.1", "aa"));
    EXPECT_EQ(changes, 0);
    // The one line is the discovery from the first registration.
    EXPECT_EQ(logLines().size(), 1);
    const HeartbeatRecord* record = notifier->heartbeatRecord("aa");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->failedChecks, 0);
    EXPECT_EQ(record->lastSeen, notifier->clock().now());
    EXPECT_EQ(record->lastCheck, notifier->clock().now());
    EXPECT_TRUE(notifier->suspectFingerprints().isEmpty());
}

TEST_F(NearbyDevicesTest, ExitAnnouncementsRemoveOnlyTheirOwnDevice) {
    notifier->registerNearbyDevice(device("10.0.0.1", "aa"));
    notifier->registerNearbyDevice(device("10.0.0.2", "bb"));
    // The address belongs to aa, so an exit that names bb must leave the entry alone. Otherwise a
    // late announcement could remove the device that now holds the address.
    EXPECT_FALSE(notifier->removeDeviceOnExit("10.0.0.1", QString("bb")));
    EXPECT_EQ(logLines().last(),
              "[UDP] Ignored exit announcement from 10.0.0.1 with mismatched fingerprint");
    EXPECT_TRUE(notifier->removeDeviceOnExit("10.0.0.1", QString("AA"))); // any letter case
    EXPECT_TRUE(notifier->removeDeviceOnExit("10.0.0.2"));                // no fingerprint
    EXPECT_FALSE(notifier->removeDeviceOnExit("10.0.0.3"));
    EXPECT_TRUE(ips().isEmpty());
    // A removal drops the heartbeat record at once, unlike a replacement at the same address,
    // where it stays until a cleanup.
    EXPECT_FALSE(notifier->heartbeatRecord("aa"));
    EXPECT_EQ(notifier->findByFingerprint(QString("AA")), std::nullopt);
}

// All three devices are registered at 0 s and then kept for different reasons: aa has nothing to
// keep it, bb is heard once at 400 s, and cc has a running session.
TEST_F(NearbyDevicesTest, SilentDevicesArePrunedAfterSixHundredSeconds) {
    notifier->registerNearbyDevice(device("10.0.0.1", "aa"));
    notifier->registerNearbyDevice(device("10.0.0.2", "bb"));
    notifier->registerNearbyDevice(device("10.0.0.3", "cc"));
    sessions->running = {"CC"}; // a running session keeps its peer, whatever the case
    timeline.advance(400s);
    notifier->markPresence("BB", PresenceSource::udp); // heard at 400 s without being asked
    timeline.advance(200s);
    notifier->pruneStaleDevices(); // 600 s: nothing is older than the limit
    EXPECT_EQ(ips().size(), 3);
    // At 601 s aa is over the limit. So are bb and cc, but bb's presence is only 201 s old and
    // cc's session is still running.
    timeline.advance(1s);
    const qsizetype linesBefore = logLines().size();
    notifier->pruneStaleDevices();
    EXPECT_EQ(ips(), QStringList({"10.0.0.2", "10.0.0.3"}));
    EXPECT_FALSE(notifier->heartbeatRecord("aa"));
    EXPECT_EQ(logLines().mid(linesBefore),
              QStringList({"[TCP] Removed Mac, 10.0.0.1: no contact for 601 s"}));

    timeline.advance(100s); // bb's presence is 301 s old and no longer counts
    notifier->pruneStaleDevices();
    EXPECT_EQ(ips(), QStringList({"10.0.0.3"}));
    // The session only held the removal back. Once it ends, cc goes at the next prune without a
    // new waiting time.
    sessions->running.clear();
    notifier->pruneStaleDevices();
    EXPECT_TRUE(ips().isEmpty());
    // The line for bb says 701 s and not 301 s: presence delays the removal, but the silence is
    // still counted from the last contact, here the registration.
    EXPECT_EQ(logLines().mid(linesBefore),
              QStringList({"[TCP] Removed Mac, 10.0.0.1: no contact for 601 s",
                           "[TCP] Removed Mac, 10.0.0.2: no contact for 701 s",
                           "[TCP] Removed Mac, 10.0.0.3: no contact for 701 s"}));
}

// Marking a presence also runs the cleanup, at most once in 30 s. At 300 s ee is exactly at the
// limit and stays, at 301 s no cleanup is due, and at 330 s one runs and drops it.
TEST_F(NearbyDevicesTest, PresenceOfAnUnlistedDeviceLastsUntilACleanupAfterThreeHundredSeconds) {
    notifier->markPresence("ee", PresenceSource::mdns);
    ASSERT_TRUE(notifier->heartbeatRecord("ee"));
    timeline.advance(300s);
    notifier->markPresence("ff", PresenceSource::udp);
    EXPECT_TRUE(notifier->heartbeatRecord("ee"));
    timeline.advance(1s);
    notifier->markPresence("ff", PresenceSource::udp); // within 30 s of the last cleanup
    EXPECT_TRUE(notifier->heartbeatRecord("ee"));
    timeline.advance(29s);
    notifier->markPresence("ff", PresenceSource::udp);
    EXPECT_FALSE(notifier->heartbeatRecord("ee"));
    EXPECT_TRUE(notifier->heartbeatRecord("ff"));
}

TEST_F(NearbyDevicesTest, RequestDeviceProbesAndUpdatesTheStoredRecord) {
    probe->answer = device("10.0.0.7", "aa", "Desk");
    const auto found = test::runTask(notifier->requestDevice("10.0.0.7", 41283, QString("aa")));
    EXPECT_EQ(found, probe->answer);
    EXPECT_EQ(probe->calls, QStringList({"0 10.0.0.7:41283 aa"}));
    // The favorite is updated from the device that answered, including its alias, which the
    // request did not contain.
    EXPECT_EQ(favorites->updates, QStringList({"aa Desk 10.0.0.7:41283"}));
    EXPECT_TRUE(ips().isEmpty()); // callers register

    // Without an answer the request yields nothing, and the favorites keep the single update from
    // before.
    probe->answer.reset();
    EXPECT_FALSE(test::runTask(notifier->requestDevice("10.0.0.8", 1, std::nullopt)));
    EXPECT_EQ(favorites->updates.size(), 1);
}

// The timer runs from construction, with its first tick after a full interval: ticks come at 15,
// 30 and 45 s. The 60 s after disposal would have brought four more.
TEST_F(NearbyDevicesTest, TheHeartbeatTicksEveryFifteenSecondsUntilDisposed) {
    timeline.advance(14s);
    EXPECT_EQ(tick->ticks, 0);
    timeline.advance(1s);
    EXPECT_EQ(tick->ticks, 1);
    timeline.advance(30s);
    EXPECT_EQ(tick->ticks, 3);
    notifier->dispose();
    timeline.advance(60s);
    EXPECT_EQ(tick->ticks, 3);
}

TEST(NearbyDevicesState, JsonKeepsDeviceOrder) {
    NearbyDevicesState state;
    state.devices.put("10.0.0.2", device("10.0.0.2", "bb"));
    state.devices.put("10.0.0.1", device("10.0.0.1", "aa"));
    state.runningIps = {"192.168.1.4"};
    const Json json = toJson(state);
    EXPECT_EQ(json["devices"].begin().key(), "10.0.0.2");
    EXPECT_EQ(fromJson<NearbyDevicesState>(json), state);
    EXPECT_TRUE(toText(state).startsWith("NearbyDevicesState(runningIps: [192.168.1.4]"));
}
