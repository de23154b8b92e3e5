// The multicast service on a fake timeline: what it sends where and when (a fake socket
// records it), which interfaces it uses, and what each datagram heard does to the nearby list.

#include "discovery/multicast/multicast_service.h"
#include "discovery/nearby/nearby_devices_notifier.h"
#include "support/discovery_fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;
using test::drainEvents;
using test::peerDevice;

namespace {

// Both stand in for fingerprints of 64 characters. They must differ, because a datagram that
// carries kOwn is dropped without a log line or a hello.
const QString kOwn = QString(64, QLatin1Char('a'));
const QString kPeer = QString(64, QLatin1Char('b'));

// Kept apart from the socket because the factory makes a new FakeSocket per request and hands its
// ownership to the service. The record has to outlast each of them.
struct SentLog {
    QStringList events;
};

// Turns each call into a line of text, so a test can compare group, port, interface and time in
// one string.
class FakeSocket final : public AnnouncementSocket {
public:
    FakeSocket(SentLog& log, const test::FakeTimeline& timeline)
        : m_log(log), m_timeline(timeline) {}
    void open() override { m_log.events << "open"; }
    void setOutgoingInterface(const QHostAddress& ipv4) override {
        // This address plays an interface the system refuses. The throw comes before m_interface
        // changes, so nothing is recorded as sent through it.
        if (ipv4.toString() == "10.9.9.9")
            throw AppError("no route");
        m_interface = ipv4.toString();
    }
    qint64 send(const QByteArray& payload, const QHostAddress& group, quint16 port) override {
        m_log.events << QStringLiteral("%1 %2:%3 via %4 at %5")
                            .arg(QString::fromUtf8(payload), group.toString())
                            .arg(port)
                            .arg(m_interface.isEmpty() ? QStringLiteral("default") : m_interface)
                            .arg(m_timeline.now().count());
        // Reports the whole payload as sent, so the service sees no short write.
        return payload.size();
    }

private:
    // Both are references into the fixture. They stay valid because the fixture declares the log
    // and the timeline before the service that owns the sockets, and members are destroyed in
    // reverse order.
    SentLog& m_log;
    const test::FakeTimeline& m_timeline;
    QString m_interface;
};

struct FakeInterfaces final : InterfaceLister {
    QList<NetworkInterfaceEntry> list;
    // Counts the reads, which lets a test tell a cached list from a fresh one.
    int listings = 0;
    QList<NetworkInterfaceEntry> listInterfaces() override {
        ++listings;
        return list;
    }
};

// Keeps the addresses in the order given. That order matters where an interface has several IPv4
// addresses, since the first of them is the one expected in the sends.
NetworkInterfaceEntry interface(const QString& name, const QStringList& addresses) {
    NetworkInterfaceEntry entry{name, 0, {}};
    for (const QString& address : addresses)
        entry.addresses << QHostAddress(address);
    return entry;
}

class MulticastTest : public ::testing::Test {
protected:
    // Builds the nearby list first, then the service on top of it. The lambdas read the fixture's
    // members when they are called, so a test can change settings, serverPort, pairedPorts or
    // jitter after construction and the next call sees the new value.
    MulticastTest() {
        NearbyDevicesNotifier::Dependencies nearbyDeps;
        nearbyDeps.clock = clock;
        nearbyDeps.timers = timeline.timerFactory();
        // One FakePeers object answers both probes and hellos, so a test sets up a peer in a
        // single place.
        nearbyDeps.probe = peers;
        nearbyDeps.hello = peers;
        nearbyDeps.networkLog = &log;
        nearby = std::make_unique<NearbyDevicesNotifier>(nearbyDeps);
        interfaces->list = {interface("en0", {"192.168.1.5"})};
        MulticastService::Dependencies deps;
        deps.settings = [this] { return settings; };
        deps.serverPort = [this] { return serverPort; };
        deps.ownFingerprint = [] { return kOwn; };
        deps.nearby = [this] { return nearby.get(); };
        deps.clock = clock;
        deps.timers = timeline.timerFactory();
        // An empty Jitter would throw when called, so it is checked here and gives 0ms instead.
        // Waits are then exact unless a test assigns its own function.
        deps.jitter = [this](std::chrono::milliseconds spread) {
            return jitter ? jitter(spread) : 0ms;
        };
        deps.interfaces = interfaces;
        // Each request gets a new socket with no interface set. The text "via default" therefore
        // means that no interface was chosen for that very socket.
        deps.sockets = [this] { return std::make_unique<FakeSocket>(sent, timeline); };
        deps.networkLog = &log;
        deps.pairedPorts = [this] { return pairedPorts; };
        service = std::make_unique<MulticastService>(deps);
    }

    // Takes a point on the timeline, not a duration: at 3000 ms, advanceTo(16000ms) moves it by
    // 13000 ms. The point must not lie before the current time. Events are drained afterwards so
    // that work started by the timers has run before the test looks.
    void advanceTo(std::chrono::milliseconds at) {
        timeline.advance(at - timeline.now());
        drainEvents();
    }
    // Runs an announcement to its end, moving the timeline through its burst gaps.
    void announce(AnnouncementFlags flags) {
        bool done = false;
        // The lambda captures nothing and takes what it needs as parameters. Parameters are kept
        // in the coroutine's frame, while captures would live in the lambda object and could be
        // gone after a suspension.
        auto run = [](MulticastService& s, AnnouncementFlags f, bool& d) -> QCoro::Task<> {
            co_await s.sendAnnouncement(f);
            d = true;
        };
        auto task = run(*service, flags, done);
        // At most 100 steps of 10 ms, so one second in all. A burst needs 240 ms, or 24 steps, and
        // as its gaps are multiples of 10 ms the sends land on exact times.
        for (int i = 0; i < 100 && !done; ++i) {
            // Draining comes before advancing, so an announcement without waits ends with the
            // timeline unmoved. Tests that expect "at 0" after several announcements rely on this.
            drainEvents();
            if (!done)
                timeline.advance(10ms);
        }
        // ASSERT_TRUE returns from this helper only. After a failure here the calling test still
        // runs on.
        ASSERT_TRUE(done);
    }
    // Leaves out the "open" entries, so indexes and counts refer to datagrams alone.
    QStringList sends() const {
        QStringList out;
        for (const QString& e : sent.events)
            if (e != "open")
                out << e;
        return out;
    }
    QStringList logLines() const {
        QStringList out;
        for (const auto& e : log.state())
            out << e.log;
        return out;
    }
    // Changes a copy of the current state and sets it back, so that the listed devices survive the
    // switch.
    void setDiscoverable(bool on) {
        NearbyDevicesState next = nearby->state();
        next.discoverable = on;
        nearby->setState(next);
    }

    // The order of these members matters. The clock's initialiser uses the timeline, and the
    // service comes last so that it is destroyed first, while what it refers to still exists.
    test::FakeTimeline timeline;
    std::shared_ptr<test::TimelineClock> clock = std::make_shared<test::TimelineClock>(timeline);
    std::shared_ptr<test::FakePeers> peers = std::make_shared<test::FakePeers>();
    std::shared_ptr<FakeInterfaces> interfaces = std::make_shared<FakeInterfaces>();
    NetworkLogNotifier log;
    SettingsState settings;
    // An empty value stands for a server that is not running.
    std::optional<int> serverPort = 41283;
    QList<int> pairedPorts;
    SentLog sent;
    Jitter jitter; // none: no jitter
    std::unique_ptr<NearbyDevicesNotifier> nearby;
    std::unique_ptr<MulticastService> service;
};

} // namespace

TEST_F(MulticastTest, NormalAnnouncementsAreThrottledForTenSecondsExitsNever) {
    // One announcement at a point in time, and whether it should reach the network. The flags are,
    // in order: exit, forced, burst.
    struct Step {
        std::chrono::milliseconds at;
        AnnouncementFlags flags;
        bool sent;
    };
    // The forced send at 6000 restarts the ten seconds: 15900 is 9900 ms later and is held back,
    // 16000 is exactly 10000 ms later and goes out. The send at 26000 shows that the exit did not
    // count, because it is 10000 ms after 16000 but only 9500 ms after 16500.
    const std::vector<Step> steps = {
        {0ms, {}, true},
        {3000ms, {}, false},
        {6000ms, {false, true, false}, true}, // forced, and it moves the time
        {15900ms, {}, false},
        {16000ms, {}, true},
        {16500ms, {true, false, false}, true}, // exit: not throttled, does not move the time
        {26000ms, {}, true},
    };
    for (const Step& step : steps) {
        advanceTo(step.at);
        // Counted before and after each step, so a step is judged by its own sends and not by the
        // running total.
        const auto before = sends().size();
        announce(step.flags);
        EXPECT_EQ(sends().size() - before, step.sent ? 1 : 0) << step.at.count();
    }
    // Index 3 is the exit, after the sends at 0, 6000 and 16000. Its last field is the word exit
    // where the others carry the server port.
    EXPECT_EQ(sends()[3], "G10|" + kOwn + "|exit 224.0.0.192:41283 via 192.168.1.5 at 16500");
    EXPECT_EQ(logLines().last(),
              "[UDP] Announcement to 224.0.0.192:41283; TCP endpoint 41283 via en0");
}

// A device that moved its port leaves on every group where peers may still listen for it: the
// ones it used before, and, while the group port follows the server port, the default port and
// the ports of its paired devices (their own groups).
TEST_F(MulticastTest, AnExitIsHeardOnEveryGroupThatMayListenForThisDevice) {
    settings.port = 41300;
    serverPort = 41300;
    // Holds one new port, the current one, the default one and an invalid 0. The exits below go to
    // 41300, 41283 and 41301, so duplicates are sent once and 0 is dropped.
    pairedPorts = {41301, 41300, 41283, 0};
    announce({});
    // An ordinary announcement goes to the current group alone; the wider set of ports is for
    // exits.
    EXPECT_EQ(sends(),
              QStringList{"G10|" + kOwn + "|41300 224.0.0.192:41300 via 192.168.1.5 at 0"});

    sent.events.clear();
    log.clear();
    // The timeline still stands at 0, where the announcement above was sent. The exit goes out all
    // the same, as exits are not throttled.
    announce({true, false, false});
    EXPECT_EQ(sends(),
              (QStringList{"G10|" + kOwn + "|exit 224.0.0.192:41300 via 192.168.1.5 at 0",
                           "G10|" + kOwn + "|exit 224.0.0.192:41283 via 192.168.1.5 at 0",
                           "G10|" + kOwn + "|exit 224.0.0.192:41301 via 192.168.1.5 at 0"}));
    EXPECT_EQ(logLines(), (QStringList{"[UDP] Exit announcement to 224.0.0.192:41300 via en0",
                                       "[UDP] Exit announcement to 224.0.0.192:41283 via en0",
                                       "[UDP] Exit announcement to 224.0.0.192:41301 via en0"}));

    // A group port of its own: peers listen there, and where this device was heard before.
    sent.events.clear();
    // With a fixed group port the default port and the paired ports no longer count. The exits
    // sent to 41283 and 41301 above do not make those groups places where this device was heard,
    // so 41300 is the one earlier group left.
    settings.multicastPort = 53317;
    announce({true, false, false});
    EXPECT_EQ(sends(),
              (QStringList{"G10|" + kOwn + "|exit 224.0.0.192:53317 via 192.168.1.5 at 0",
                           "G10|" + kOwn + "|exit 224.0.0.192:41300 via 192.168.1.5 at 0"}));
}

TEST_F(MulticastTest, ABurstIsThreeSends120msApartAndAnExitBurstIsOne) {
    settings.multicastPort = 53317;
    // Differs from the group port on purpose: the payload must name the server's port 40000, while
    // the datagram goes to 53317.
    serverPort = 40000;
    announce({false, false, true});
    const QString payload = "G10|" + kOwn + "|40000 224.0.0.192:53317 via 192.168.1.5 at ";
    EXPECT_EQ(sends(), (QStringList{payload + "0", payload + "120", payload + "240"}));
    sent.events.clear();
    // The exit flag wins over the burst flag, so one datagram goes out instead of three.
    announce({true, false, true});
    EXPECT_EQ(sends().size(), 1);
}

TEST_F(MulticastTest, OnlyInterfacesWithAnIpv4AddressBeyondLoopbackAreUsed) {
    // Seven interfaces, one of them usable. Names starting with awdl or llw are skipped in either
    // case, v6 has no IPv4 address, lo is loopback, and broken throws when it is chosen, which
    // must not stop the rest. Of eth1's two IPv4 addresses the first is used, so there is one send
    // and not two.
    interfaces->list = {interface("AWDL0", {"10.0.0.5"}),
                        interface("llw0", {"10.0.0.6"}),
                        interface("LlW1", {"10.0.0.7"}),
                        interface("v6", {"fe80::1", "::1"}),
                        interface("lo", {"127.0.0.1"}),
                        interface("broken", {"10.9.9.9"}),
                        interface("eth1", {"fe80::2", "10.0.2.1", "10.0.2.2"})};
    // Forced, because the announcements in this test follow each other at the same moment and the
    // throttle would hold back the later ones.
    announce({false, true, false});
    EXPECT_EQ(sends(), QStringList{"G10|" + kOwn + "|41283 224.0.0.192:41283 via 10.0.2.1 at 0"});
    // The log names the interfaces that were really sent through, so broken is missing from it.
    EXPECT_TRUE(logLines().last().endsWith(" via eth1")) << logLines().last().toStdString();

    // The list is kept for 5 s, then read again; a cleared cache is read at once.
    announce({false, true, false});
    EXPECT_EQ(interfaces->listings, 1);
    service->clearInterfaceCache();
    // The list is emptied after the cache is cleared, so the next announcement reads it anew and
    // finds nothing. It then falls back to a socket with no interface set rather than staying
    // silent.
    interfaces->list.clear();
    sent.events.clear();
    announce({false, true, false});
    EXPECT_EQ(interfaces->listings, 2);
    EXPECT_EQ(sends(), QStringList{"G10|" + kOwn + "|41283 224.0.0.192:41283 via default at 0"});
    EXPECT_EQ(logLines().last(),
              "[UDP] Announcement to 224.0.0.192:41283; TCP endpoint 41283 via default route");
}

TEST_F(MulticastTest, NothingIsAnnouncedWithoutServerOrDiscoveryAndABadGroupFails) {
    serverPort.reset();
    announce({false, true, false});
    // Discovery goes off before the server port comes back, so each of the two announcements has a
    // single reason to be held back. Forcing overrides neither reason.
    setDiscoverable(false);
    serverPort = 41283;
    announce({false, true, false});
    // Looks at the raw events and not at sends(), which proves that no socket was even opened.
    EXPECT_TRUE(sent.events.isEmpty());
    setDiscoverable(true);
    settings.multicastGroup = "not a group";
    announce({false, true, false});
    EXPECT_TRUE(sends().isEmpty());
    // Asserted before last() is called, which must not be used on an empty list.
    ASSERT_FALSE(logLines().isEmpty());
    EXPECT_TRUE(logLines().last().startsWith("[UDP] Announcement failed: "));
}

TEST_F(MulticastTest, EachDatagramIsHandledByItsFields) {
    // One datagram with the conditions it arrives under and what must follow. An empty lines or
    // hellos means that nothing may be logged or asked, not that the check is left out.
    struct Case {
        const char* name;
        // Bytes rather than a QString, since one case holds a sequence that is not valid UTF-8.
        QByteArray datagram;
        bool discoverable = true;
        bool serverRuns = true;
        QStringList lines;
        QStringList hellos;
        bool listedAfter = true; // the device listed at 10.0.0.9 before
    };
    const QByteArray peer = kPeer.toUtf8();
    const std::vector<Case> cases = {
        {"own fingerprint", "G10|" + kOwn.toUtf8() + "|41283", true, true, {}, {}},
        {"two fields", "G10|" + peer, true, true, {}, {}},
        {"another protocol", "H10|" + peer + "|41283", true, true, {}, {}},
        {"port 0",
         "G10|" + peer + "|0",
         true,
         true,
         {"[UDP] Announcement from 10.0.0.9 with invalid TCP port 0"},
         {}},
        {"port 70000",
         "G10|" + peer + "|70000",
         true,
         true,
         {"[UDP] Announcement from 10.0.0.9 with invalid TCP port 70000"},
         {}},
        {"port x",
         "G10|" + peer + "|x",
         true,
         true,
         {"[UDP] Announcement from 10.0.0.9 with invalid TCP port x"},
         {}},
        // A peer's field is cut in the log, with its length: 60 KB of it, many times a second,
        // would fill the disk.
        {"a port field of 60 KB",
         "G10|" + peer + "|" + QByteArray(60000, '7'),
         true,
         true,
         {"[UDP] Announcement from 10.0.0.9 with invalid TCP port " + QString(256, '7') +
          "... (60000 characters)"},
         {}},
        {"bad UTF-8",
         "G10|\xff\xfe|41283",
         true,
         true,
         {"[UDP] Malformed UTF-8 in announcement from 10.0.0.9"},
         {}},
        {"exit of the listed device",
         "G10|" + peer + "|exit",
         true,
         true,
         {"[UDP] Exit announcement from 10.0.0.9"},
         {},
         false},
        {"exit with a foreign fingerprint",
         "G10|" + QByteArray(64, 'c') + "|exit",
         true,
         true,
         {"[UDP] Ignored exit announcement from 10.0.0.9 with mismatched fingerprint"},
         {}},
        {"discovery off", "G10|" + peer + "|exit", false, true, {}, {}},
        {"server stopped", "G10|" + peer + "|exit", true, false, {}, {}},
        // Listed at that endpoint already: it counts as present, and nobody says hello.
        {"announcement with extra fields",
         "G10|" + peer + "|41283|x",
         true,
         true,
         {"[UDP] Announcement from 10.0.0.9; TCP endpoint 10.0.0.9:41283"},
         {}},
        {"the listed device at another port",
         "G10|" + peer + "|5000",
         true,
         true,
         {"[UDP] Announcement from 10.0.0.9; TCP endpoint 10.0.0.9:5000"},
         {"10.0.0.9:5000"}},
        {"another device at the listed address",
         "G10|" + QByteArray(64, 'c') + "|41283",
         true,
         true,
         {"[UDP] Announcement from 10.0.0.9; TCP endpoint 10.0.0.9:41283"},
         {"10.0.0.9:41283"}},
    };
    for (const Case& c : cases) {
        // Earlier cases can remove the device, as the valid exit does, so it is listed again
        // before each one.
        nearby->clearNearbyDevices();
        nearby->registerNearbyDevice(peerDevice("10.0.0.9", kPeer));
        // The address answers as kPeer in every case. A datagram that names another fingerprint
        // there leads to a hello, but the answer does not match it and the listed device stays.
        peers->answers["10.0.0.9"] = peerDevice("10.0.0.9", kPeer);
        peers->helloCalls.clear();
        timeline.advance(61s); // past the hello reuse and the minute of bad-datagram lines
        setDiscoverable(c.discoverable);
        serverPort = c.serverRuns ? std::optional<int>(41283) : std::nullopt;
        // Cleared after the setup, so the comparison below sees only the lines this datagram
        // causes.
        log.clear();
        service->handleAnnouncement(c.datagram, "10.0.0.9");
        drainEvents();
        EXPECT_EQ(logLines(), c.lines) << c.name;
        EXPECT_EQ(peers->helloCalls, c.hellos) << c.name;
        EXPECT_EQ(nearby->state().devices.contains("10.0.0.9"), c.listedAfter) << c.name;
        // The next case registers its device before it sets its own discovery value, so discovery
        // must be on again by then.
        setDiscoverable(true);
    }
}

TEST_F(MulticastTest, BadDatagramsAreSummarisedPerSourceAndMinute) {
    const QByteArray badPort = "G10|" + kPeer.toUtf8() + "|x";
    log.clear();
    // The first of the 1000 is logged at once and the other 999 are counted. The 500 from the
    // other address give one line and a count of 499 in the same way.
    for (int i = 0; i < 1000; ++i)
        service->handleAnnouncement(badPort, "10.0.0.9");
    for (int i = 0; i < 500; ++i)
        service->handleAnnouncement("G10|\xff\xfe|41283", "10.0.0.8");
    // A good announcement is never held back by the bad ones.
    service->handleAnnouncement("G10|" + kPeer.toUtf8() + "|41283", "10.0.0.9");
    drainEvents();
    EXPECT_EQ(logLines(), QStringList({
                              "[UDP] Announcement from 10.0.0.9 with invalid TCP port x",
                              "[UDP] Malformed UTF-8 in announcement from 10.0.0.8",
                              "[UDP] Announcement from 10.0.0.9; TCP endpoint 10.0.0.9:41283",
                          }));

    log.clear();
    // At 59 seconds the minute is not over and nothing may be written; one second later both
    // summaries are due.
    advanceTo(timeline.now() + 59s);
    EXPECT_TRUE(logLines().isEmpty());
    advanceTo(timeline.now() + 1s);
    QStringList summaries = logLines();
    // Sorted because the order in which two sources are summarised is not part of what is checked.
    summaries.sort();
    EXPECT_EQ(summaries, QStringList({
                             "[UDP] 499 more bad datagrams from 10.0.0.8 in the last minute",
                             "[UDP] 999 more bad datagrams from 10.0.0.9 in the last minute",
                         }));
    // The next minute starts with a line of its own; a lone bad datagram gets no summary.
    log.clear();
    service->handleAnnouncement(badPort, "10.0.0.9");
    advanceTo(timeline.now() + 61s);
    EXPECT_EQ(logLines(),
              QStringList({"[UDP] Announcement from 10.0.0.9 with invalid TCP port x"}));

    // Forged source addresses: beyond a handful they share one line and one count.
    log.clear();
    // The rounds are the outer loop, so the 200 sources take turns and each comes back ten times,
    // which makes 2000 datagrams. A source that found no entry of its own in the first round must
    // not get one later.
    for (int round = 0; round < 10; ++round)
        for (int source = 1; source <= 200; ++source)
            service->handleAnnouncement(badPort, QString("10.0.1.%1").arg(source));
    const int sources = BadDatagramLog::kMaxSources;
    // One line for each source with its own entry, plus the single line shared by the others.
    EXPECT_EQ(logLines().size(), sources + 1);
    advanceTo(timeline.now() + 60s);
    const QStringList lines = logLines();
    // The log was not cleared, so it holds the first lines and an equal number of summaries, hence
    // the factor of two.
    EXPECT_EQ(lines.size(), 2 * (sources + 1));
    // From the 2000 datagrams, take the ten from each source that has its own entry, then the one
    // shared datagram that was logged in full. The rest are the count in the shared summary.
    EXPECT_TRUE(lines.contains(QString("[UDP] %1 more bad datagrams from other addresses in the "
                                       "last minute")
                                   .arg(2000 - 10 * sources - 1)));
}

TEST_F(MulticastTest, AnAnnouncementIsAnsweredWithAHelloAndThenCountsAsPresence) {
    // Holds back the answer from this address until release(), which opens a window to look at the
    // state while the hello is still running.
    peers->held.insert("10.0.0.9");
    peers->answers["10.0.0.9"] = peerDevice("10.0.0.9", kPeer);
    service->handleAnnouncement("G10|" + kPeer.toUtf8() + "|41283", "10.0.0.9");
    drainEvents();
    EXPECT_EQ(peers->helloCalls, QStringList{"10.0.0.9:41283"});
    // Not proven yet: no presence, no listing.
    EXPECT_EQ(nearby->heartbeatRecord(kPeer), nullptr);
    peers->release();
    drainEvents();
    ASSERT_TRUE(nearby->deviceAt("10.0.0.9"));
    // Asserted and not just expected, because the next line dereferences the pointer.
    ASSERT_NE(nearby->heartbeatRecord(kPeer), nullptr);
    EXPECT_TRUE(nearby->heartbeatRecord(kPeer)->lastUdpSeen);
    EXPECT_EQ(service->datagramHellosInFlight(), 0);
}

TEST_F(MulticastTest, AFloodOfForgedAnnouncementsStaysWithinTheHelloBounds) {
    peers->holdAll = true;
    // Three rounds from the same 50 sources. The fingerprint repeats the source's number eight
    // times, so source 7 sends 77777777, and the check near the end of the test builds the same
    // strings.
    for (int round = 0; round < 3; ++round)
        for (int i = 1; i <= 50; ++i)
            service->handleAnnouncement(
                QStringLiteral("G10|%1|41283").arg(QString::number(i).repeated(8)).toUtf8(),
                QStringLiteral("10.0.1.%1").arg(i));
    drainEvents();
    EXPECT_EQ(peers->helloCalls.size(), MulticastService::kMaxDatagramHellos);
    // With eight slots 42 sources wait. The second and third rounds add nothing, since their
    // sources are already running or queued.
    EXPECT_EQ(service->datagramHellosQueued(), 50 - MulticastService::kMaxDatagramHellos);
    // Nobody answers as the invented fingerprints; each answer frees a slot for a waiting
    // source, and every source has exactly one turn, however often it announced.
    for (int turns = 0; turns < 20 && !peers->pending.isEmpty(); ++turns) {
        peers->release();
        drainEvents();
    }
    EXPECT_EQ(peers->helloCalls.size(), 50);
    EXPECT_EQ(QSet<QString>(peers->helloCalls.cbegin(), peers->helloCalls.cend()).size(), 50);
    EXPECT_EQ(peers->mostOpen, MulticastService::kMaxDatagramHellos);
    EXPECT_TRUE(nearby->state().devices.isEmpty());
    for (int i = 1; i <= 50; ++i)
        EXPECT_EQ(nearby->heartbeatRecord(QString::number(i).repeated(8)), nullptr) << i;
    EXPECT_EQ(service->datagramHellosInFlight(), 0);
    EXPECT_EQ(service->datagramHellosQueued(), 0);
}

TEST_F(MulticastTest, TenPeersAnnouncingAtOnceAreAllListedAsSlotsFree) {
    // Each hello takes a second to answer; eight run at once, the other two wait their turn.
    peers->holdAll = true;
    for (int i = 1; i <= 10; ++i) {
        const QString ip = QStringLiteral("10.0.2.%1").arg(i);
        // Sources 1 and 5 both get the letter d, so the number at the end is what keeps the
        // fingerprints apart.
        const QString fingerprint =
            QString(64, QLatin1Char(char('c' + i % 4))) + QString::number(i);
        peers->answers[ip] = peerDevice(ip, fingerprint);
        service->handleAnnouncement(("G10|" + fingerprint + "|41283").toUtf8(), ip);
    }
    drainEvents();
    // The first eight are answered at second 1, which frees slots for the other two, and those are
    // answered at second 2. The limit of three seconds leaves one to spare.
    for (int second = 1; second <= 3 && nearby->state().devices.size() < 10; ++second) {
        advanceTo(std::chrono::seconds(second));
        peers->release();
        drainEvents();
    }
    EXPECT_EQ(nearby->state().devices.size(), 10);
    EXPECT_LE(timeline.now(), 3s);
    EXPECT_EQ(peers->helloCalls.size(), 10);
}

TEST_F(MulticastTest, WaitingHellosKeepEachAddressOnceAndTheNewestAddresses) {
    peers->holdAll = true;
    auto source = [](int n) { return QStringLiteral("10.3.%1.%2").arg(n / 250).arg(n % 250 + 1); };
    auto announce = [&](int n, int port) {
        service->handleAnnouncement(
            QStringLiteral("G10|%1|%2").arg(QString(64, QLatin1Char('d'))).arg(port).toUtf8(),
            source(n));
    };
    for (int i = 1; i <= MulticastService::kMaxDatagramHellos; ++i)
        announce(i, 41283); // the slots
    // More waiting sources than the queue holds (a flood): those waiting keep their turn.
    const int waiting = MulticastService::kMaxQueuedHellos + 10;
    // Numbering from 100 keeps these apart from the sources in the slots. The first
    // kMaxQueuedHellos of them fit, and the ten after those find the queue full and are dropped.
    for (int i = 0; i < waiting; ++i)
        announce(100 + i, 41283);
    announce(100 + 5, 5000); // a waiting address announces again: its newest port
    announce(1, 6000);       // one whose hello runs is not queued again
    drainEvents();
    // Neither repeated announcement took a place: one changed the port of an entry already
    // waiting, the other was ignored.
    EXPECT_EQ(service->datagramHellosQueued(), MulticastService::kMaxQueuedHellos);
    for (int turns = 0; turns < 1000 && !peers->pending.isEmpty(); ++turns) {
        peers->release();
        drainEvents();
    }
    const QStringList calls = peers->helloCalls;
    EXPECT_EQ(calls.size(),
              MulticastService::kMaxDatagramHellos + MulticastService::kMaxQueuedHellos);
    EXPECT_TRUE(calls.contains(source(100) + ":41283")); // waited longest, had its turn
    EXPECT_FALSE(calls.contains(source(100 + waiting - 1) + ":41283")); // did not fit
    EXPECT_TRUE(calls.contains(source(100 + 5) + ":5000"));
    EXPECT_FALSE(calls.contains(source(100 + 5) + ":41283"));
    EXPECT_EQ(calls.count(source(1) + ":41283"), 1);
    EXPECT_FALSE(calls.contains(source(1) + ":6000"));
}

TEST_F(MulticastTest, AnOfficeAnnouncingAtOnceIsListedWholeThoughTheSlotsAreFew) {
    // 149 peers heard within one burst, each hello held until released: eight run, the rest
    // wait their turn, and none gives way to a later one.
    peers->holdAll = true;
    constexpr int kPeers = 149;
    for (int i = 1; i <= kPeers; ++i) {
        const QString ip = QStringLiteral("10.93.0.%1").arg(i + 1);
        // Pads the number on the left with the letter e to 64 characters, so peer 7 gets 63 times
        // e and then 7, and no two peers share a fingerprint.
        const QString fingerprint = QStringLiteral("%1").arg(i, 64, 10, QLatin1Char('e'));
        peers->answers[ip] = peerDevice(ip, fingerprint);
        service->handleAnnouncement(("G10|" + fingerprint + "|41283").toUtf8(), ip);
    }
    drainEvents();
    EXPECT_EQ(peers->open, MulticastService::kMaxDatagramHellos);
    // With eight slots, 149 peers need 19 turns, well within the limit.
    for (int turns = 0; turns < 100 && !peers->pending.isEmpty(); ++turns) {
        peers->release();
        drainEvents();
    }
    EXPECT_EQ(nearby->state().devices.size(), kPeers);
    // Together with the count of listed devices this shows that each peer needed exactly one
    // hello.
    EXPECT_EQ(peers->helloCalls.size(), kPeers);
    EXPECT_EQ(peers->mostOpen, MulticastService::kMaxDatagramHellos);
}

namespace {
struct RetryCase {
    const char* name;
    int answersFromHello;   // the hello (counted from 1) that first finds the peer; 0: never
    bool timesOut;          // whether the hellos before that one time out (else they are refused)
    QStringList helloTimes; // seconds on the timeline at which each hello was sent
    bool listed;
};
} // namespace

TEST_F(MulticastTest, AHelloThatTimedOutIsTriedAgainLater) {
    const std::vector<RetryCase> cases = {
        {"answers at once", 1, true, {"0"}, true},
        {"answers the first retry", 2, true, {"0", "3"}, true},
        {"answers the second retry", 3, true, {"0", "3", "13"}, true},
        {"never answers", 0, true, {"0", "3", "13"}, false},
        {"refused", 0, false, {"0"}, false},
    };
    settings.multicastPort = 0; // the listener binds any free port of the test namespace
    for (const RetryCase& c : cases) {
        test::runTask(service->startMulticastListener()); // a restart forgets pending retries
        nearby->clearNearbyDevices();
        peers->answers.clear();
        peers->helloCalls.clear();
        peers->timedOut.clear();
        // The timeline runs on from case to case, so the times are measured from the start of each
        // one.
        const auto start = timeline.now();
        QStringList times;
        const QString ip = "10.0.0.9";
        // Notes the time of each new hello in whole seconds, and makes the peer reachable once the
        // hello before the answering one has been seen. For an answer to the second hello, that is
        // when times holds one entry. It must run after the events are drained, when the hello
        // seen has already ended.
        auto hellosSeen = [&] {
            while (times.size() < peers->helloCalls.size()) {
                times << QString::number((timeline.now() - start).count() / 1000);
                if (times.size() + 1 == c.answersFromHello) {
                    peers->answers[ip] = peerDevice(ip, kPeer);
                    peers->timedOut.clear();
                }
            }
        };
        // The helper above acts only after a hello has been sent, so a peer that answers the first
        // one must be ready beforehand. With neither an answer nor a timeout set, the hello counts
        // as refused and is not repeated.
        if (c.answersFromHello == 1)
            peers->answers[ip] = peerDevice(ip, kPeer);
        else if (c.timesOut)
            peers->timedOut.insert(ip);
        service->handleAnnouncement("G10|" + kPeer.toUtf8() + "|41283", ip);
        drainEvents();
        hellosSeen();
        // Small steps are needed because the helper must get its turn between two retries. One
        // jump of a minute would send them all before the peer could be made to answer.
        for (int step = 0; step < 60 * 10; ++step) { // a minute in tenths of a second
            advanceTo(timeline.now() + 100ms);
            hellosSeen();
        }
        EXPECT_EQ(times, c.helloTimes) << c.name;
        EXPECT_EQ(nearby->deviceAt(ip).has_value(), c.listed) << c.name;
        // Holds for the peer that stays silent too: after the hello at 13 seconds the service
        // gives up.
        EXPECT_EQ(service->datagramHelloRetriesPending(), 0) << c.name;
    }
    EXPECT_TRUE(test::runTask(service->stopMulticastListener()));
}

TEST_F(MulticastTest, TheListenerAnnouncesThisDeviceAgainNowAndThen) {
    // Each wait draws its own share of the jitter: here all of it, then none, in turn.
    bool whole = false;
    // The first wait draws the whole spread and the second none. The lambda refers to a local
    // variable, so the listener is stopped before the test ends.
    jitter = [&](std::chrono::milliseconds spread) {
        whole = !whole;
        return whole ? spread : 0ms;
    };
    settings.multicastPort = 0;
    test::runTask(service->startMulticastListener());
    advanceTo(400s);
    QStringList times;
    // The last word of each line is its send time in milliseconds.
    for (const QString& send : sends())
        times << send.section(' ', -1);
    // The gaps alternate between 90 and 60 seconds, which is a base of 60 plus up to 30 of jitter.
    // Nothing is sent at the start itself.
    EXPECT_EQ(times, QStringList({"90000", "150000", "240000", "300000", "390000"}));

    sent.events.clear();
    settings.multicastScan = false; // the setting is read at every turn
    advanceTo(600s);
    EXPECT_TRUE(sends().isEmpty());
    // Switched on again before the stop, so that the silence up to 1200 s can come from the stop
    // alone.
    settings.multicastScan = true;
    EXPECT_TRUE(test::runTask(service->stopMulticastListener()));
    advanceTo(1200s);
    EXPECT_TRUE(sends().isEmpty());
}

TEST_F(MulticastTest, ASourceHasOneHelloPerGapHoweverFastItAnnounces) {
    // A flood from one address naming ports where nothing listens: each refused hello ends at
    // once, and the next datagram would start another.
    const QByteArray datagram = "G10|" + kPeer.toUtf8() + "|41283";
    for (int i = 0; i < 1000; ++i) {
        service->handleAnnouncement(datagram, "10.0.0.9");
        // Drained after each datagram so that the refused hello has ended before the next arrives.
        // Otherwise the hello still running could be what holds back the others, and the gap would
        // go untested.
        drainEvents();
    }
    EXPECT_EQ(peers->helloCalls.size(), 1);
    // One millisecond short of the gap no hello may start; at the gap itself the next one does.
    advanceTo(MulticastService::kHelloGapPerSource - 1ms);
    service->handleAnnouncement(datagram, "10.0.0.9");
    drainEvents();
    EXPECT_EQ(peers->helloCalls.size(), 1);
    advanceTo(MulticastService::kHelloGapPerSource);
    service->handleAnnouncement(datagram, "10.0.0.9");
    drainEvents();
    EXPECT_EQ(peers->helloCalls.size(), 2);
}

TEST_F(MulticastTest, TheListenerStartsOnlyWithDiscoveryAndStopsReportingWhetherItRan) {
    interfaces->list.clear();
    settings.multicastPort = 0; // any free port: the test namespace has nothing else bound
    setDiscoverable(false);
    test::runTask(service->startMulticastListener());
    EXPECT_FALSE(service->isListening());
    setDiscoverable(true);
    test::runTask(service->startMulticastListener());
    EXPECT_TRUE(service->isListening());
    test::runTask(service->restartMulticastListener());
    // The port in the line is the configured 0, not the one the system picked.
    EXPECT_TRUE(logLines().last().startsWith("[UDP] Restarting multicast listener on 0 via "));
    // With discovery off a running listener stays as it is.
    setDiscoverable(false);
    test::runTask(service->startMulticastListener());
    EXPECT_TRUE(service->isListening());
    EXPECT_TRUE(test::runTask(service->stopMulticastListener()));
    // The second stop finds nothing running and reports false.
    EXPECT_FALSE(test::runTask(service->stopMulticastListener()));
    // Discovery is off and the listener stopped by now, yet the exit still goes out, so peers that
    // heard this device earlier can drop it.
    test::runTask(service->announceExitAndDrain());
    EXPECT_TRUE(sends().last().startsWith("G10|" + kOwn + "|exit"));
}
