// Paths of the hello exchange and of the notifier's bookkeeping that peers rely on: a fresh
// answer reused, a running hello joined, a cached device that is not the expected one, an mDNS
// loss matched by address and port, the sweeps ended by dispose, and which interfaces the
// system listing offers for multicast.

#include "discovery/multicast/multicast_service.h"
#include "discovery/nearby/nearby_devices_notifier.h"
#include "support/discovery_fakes.h"
#include "support/e2e_instances.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;
using test::drainEvents;
using test::peerDevice;

namespace {

// Built from a letter rather than a digit, so that toUpper() gives a different string and the
// reuse test can show that the comparison ignores case.
const QString kPeer = QString(64, QLatin1Char('b'));
const QString kOther = QString(64, QLatin1Char('e'));

class HelloPathsTest : public ::testing::Test {
protected:
    // Clock and timers come from one timeline, so a single advance() moves both. The same
    // FakePeers object serves as probe and as hello, which lets a test count the calls of both
    // kinds in one place.
    HelloPathsTest() {
        NearbyDevicesNotifier::Dependencies deps;
        deps.clock = std::make_shared<test::TimelineClock>(timeline);
        deps.timers = timeline.timerFactory();
        deps.probe = peers;
        deps.hello = peers;
        deps.networkLog = &log;
        nearby = std::make_unique<NearbyDevicesNotifier>(deps);
    }
    // The dispose test has already called dispose() by the time this runs, so the notifier must
    // accept a second call.
    ~HelloPathsTest() override { nearby->dispose(); }

    QStringList logLines() const {
        QStringList out;
        for (const auto& e : log.state())
            out << e.log;
        return out;
    }
    // A hello started now whose answer lands in `into`.
    QCoro::Task<> hello(std::optional<QString> expected, std::optional<Device>& into, bool& done) {
        // The result is stored before `done` is set, so a caller can tell an answer of nullopt
        // from no answer yet. `into` and `done` are references held by the suspended coroutine and
        // must outlive the task.
        into = co_await nearby->helloEndpoint("10.0.0.9", 41283, expected);
        done = true;
    }

    // Members are destroyed in reverse order: nearby goes first, while the log it holds by plain
    // pointer and the timeline behind its clock still exist.
    test::FakeTimeline timeline;
    std::shared_ptr<test::FakePeers> peers = std::make_shared<test::FakePeers>();
    NetworkLogNotifier log;
    std::unique_ptr<NearbyDevicesNotifier> nearby;
};

} // namespace

TEST_F(HelloPathsTest, AFreshAnswerIsReusedForFiveSecondsUnlessItIsAnotherDevice) {
    peers->answers["10.0.0.9"] = peerDevice("10.0.0.9", kPeer);
    EXPECT_EQ(test::runTask(nearby->helloEndpoint("10.0.0.9", 41283, kPeer)),
              peerDevice("10.0.0.9", kPeer));
    // One millisecond short of the limit. The later advance of 1 ms reaches exactly 5000 ms, where
    // the answer is no longer reused.
    timeline.advance(4999ms);
    EXPECT_EQ(test::runTask(nearby->helloEndpoint("10.0.0.9", 41283, kPeer.toUpper())),
              peerDevice("10.0.0.9", kPeer));
    EXPECT_EQ(peers->helloCalls.size(), 1);
    // The listed device is another one than expected: the cached answer does not count.
    EXPECT_EQ(test::runTask(nearby->helloEndpoint("10.0.0.9", 41283, kOther)), std::nullopt);
    // The mismatch is settled from the cached answer alone: the caller gets nullopt and no second
    // hello goes out.
    EXPECT_EQ(peers->helloCalls.size(), 1);
    EXPECT_EQ(logLines().last(),
              "[TCP] Ignored cached device fingerprint mismatch from 10.0.0.9: expected " + kOther +
                  ", got " + kPeer);
    // Another port is another endpoint; after 5 s the same endpoint is asked again.
    test::runTask(nearby->helloEndpoint("10.0.0.9", 41284, kPeer));
    EXPECT_EQ(peers->helloCalls.size(), 2);
    timeline.advance(1ms);
    test::runTask(nearby->helloEndpoint("10.0.0.9", 41283, kPeer));
    EXPECT_EQ(peers->helloCalls,
              QStringList({"10.0.0.9:41283", "10.0.0.9:41284", "10.0.0.9:41283"}));
}

TEST_F(HelloPathsTest, AHelloInFlightIsJoinedAndItsAnswerCheckedForEachCaller) {
    peers->answers["10.0.0.9"] = peerDevice("10.0.0.9", kPeer);
    // Answers are held back until release(), so all three callers arrive while the first hello is
    // still running.
    peers->holdAll = true;
    std::optional<Device> first, second, third;
    bool firstDone = false, secondDone = false, thirdDone = false;
    auto a = hello(kPeer, first, firstDone);
    auto b = hello(std::nullopt, second, secondDone);
    auto c = hello(kOther, third, thirdDone);
    drainEvents();
    EXPECT_EQ(peers->helloCalls, QStringList{"10.0.0.9:41283"});
    // The events have been drained, so the callers are waiting for the held answer and not merely
    // for their turn in the event loop.
    EXPECT_FALSE(firstDone || secondDone || thirdDone);
    peers->release();
    drainEvents();
    ASSERT_TRUE(firstDone && secondDone && thirdDone);
    EXPECT_EQ(first, peerDevice("10.0.0.9", kPeer));
    EXPECT_EQ(second, peerDevice("10.0.0.9", kPeer));
    // The shared answer is compared with each caller's own expectation: kPeer matches, no
    // expectation accepts any device, and kOther turns the same answer into nullopt.
    EXPECT_EQ(third, std::nullopt);
    EXPECT_TRUE(logLines().contains("[TCP] Ignored cached device fingerprint mismatch from "
                                    "10.0.0.9: expected " +
                                    kOther + ", got " + kPeer));
    EXPECT_EQ(peers->helloCalls.size(), 1);
}

TEST_F(HelloPathsTest, AnMdnsLossOfAnUnknownFingerprintFallsBackToAddressAndPort) {
    nearby->registerNearbyDevice(peerDevice("10.0.0.9", kPeer));
    struct Case {
        const char* name;
        QString fingerprint;
        int port;
        bool suspect;
    };
    // Both cases run against one notifier, so the one that must leave kPeer unsuspected comes
    // before the one that marks it.
    const std::vector<Case> cases = {
        {"another port", kOther, 41284, false},
        {"the address and port of the listed device", kOther, 41283, true},
    };
    for (const Case& c : cases) {
        nearby->markMdnsLost(c.fingerprint, "10.0.0.9", c.port);
        EXPECT_EQ(nearby->suspectFingerprints().contains(kPeer), c.suspect) << c.name;
        // Suspicion falls on the device listed at the endpoint, not on the fingerprint that the
        // loss named.
        EXPECT_FALSE(nearby->suspectFingerprints().contains(kOther)) << c.name;
    }
}

TEST_F(HelloPathsTest, DisposeEndsTheSweepsStillRunning) {
    peers->holdAll = true;
    bool ended = false;
    // The lambda captures nothing and takes what it needs as parameters, so the coroutine does not
    // depend on the closure. The notifier and the flag are passed by reference and must outlive
    // the task.
    auto sweep = [](NearbyDevicesNotifier& n, bool& done) -> QCoro::Task<> {
        co_await n.sweepSubnet({}, "10.0.5.1", 41283, 4);
        done = true;
    };
    auto task = sweep(*nearby, ended);
    drainEvents();
    EXPECT_EQ(peers->infoCalls.size(), 4);
    nearby->dispose();
    // Answering a probe could let the sweep start another, so releasing and draining repeat until
    // nothing is pending. The bound of 100 rounds makes a sweep that never ends fail the checks
    // below instead of hanging the test.
    for (int i = 0; i < 100 && !peers->pending.isEmpty(); ++i) {
        peers->release();
        drainEvents();
    }
    EXPECT_EQ(peers->infoCalls.size(), 4); // the ones running when it ended, no more
    // Ending the sweep must also resume whoever awaits it; a coroutine left suspended would never
    // set the flag.
    EXPECT_TRUE(ended);
}

TEST(MulticastInterfaces, TheSystemListingLeavesOutLinkLocalAddresses) {
    // Interfaces of the test's own network namespace (veth: the kernel may lack dummy links).
    const QList<QStringList> steps = {
        {"link", "add", "gp-ll0", "type", "veth", "peer", "name", "gp-ll0p"},
        {"addr", "add", "169.254.7.7/16", "dev", "gp-ll0"},
        {"link", "set", "gp-ll0", "up"},
        {"link", "add", "gp-ll1", "type", "veth", "peer", "name", "gp-ll1p"},
        {"addr", "add", "169.254.8.8/16", "dev", "gp-ll1"},
        {"addr", "add", "10.77.0.1/24", "dev", "gp-ll1"},
        {"link", "set", "gp-ll1", "up"},
    };
    // gp-ll0 gets only a link-local address and gp-ll1 gets one of each kind, which separates
    // dropping an address from dropping a whole interface. The steps run in order because an
    // address needs its link to exist.
    for (const QStringList& step : steps) {
        const auto done = test::runTool("ip", step);
        ASSERT_TRUE(done.ok()) << step.join(' ').toStdString() << ": " << done.output.toStdString();
    }
    SystemInterfaceLister lister;
    QHash<QString, NetworkInterfaceEntry> byName;
    for (const NetworkInterfaceEntry& entry : lister.listInterfaces())
        byName.insert(entry.name, entry);
    // Checked first because operator[] on a missing key inserts an empty entry, and an absent
    // gp-ll0 would then pass the check for empty addresses.
    ASSERT_TRUE(byName.contains("gp-ll0") && byName.contains("gp-ll1"));
    // The interface itself stays in the listing with no addresses left; it is isUsableInterface()
    // that then turns it down.
    EXPECT_TRUE(byName["gp-ll0"].addresses.isEmpty());
    EXPECT_FALSE(MulticastService::isUsableInterface(byName["gp-ll0"]));
    EXPECT_EQ(byName["gp-ll1"].addresses, QList<QHostAddress>{QHostAddress("10.77.0.1")});
    EXPECT_TRUE(MulticastService::isUsableInterface(byName["gp-ll1"]));
    // Deleting one end of a veth pair removes the other end too, so gp-ll0p and gp-ll1p need no
    // step of their own.
    for (const char* name : {"gp-ll0", "gp-ll1"})
        test::runTool("ip", {"link", "del", name});
}
