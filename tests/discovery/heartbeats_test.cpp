// Heartbeat rounds over the nearby list, on a fake timeline with a fake probe that records what
// it was asked and answers per address, at once or after a delay.

#include "discovery/nearby/heartbeats.h"
#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"
#include "support/fake_timeline.h"
#include "support/qt_printers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// Ten passes, since one delivered event may post another: a queued answer resumes the round, whose
// own work may need the event loop again. The timeline does not move here.
void drainEvents() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::sendPostedEvents();
}

// The port is the one that the tests later pass to markMdnsLost, so a reported loss matches the
// listed device.
Device device(const QString& ip, const QString& fingerprint, const QString& alias = "Mac") {
    Device d;
    d.ip = ip;
    d.port = 41283;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.deviceType = DeviceType::mac;
    return d;
}

// One answer of a script: the device found (or none), given after a delay on the timeline.
struct Scripted {
    // Empty means a miss, as if nobody answered at the address.
    std::optional<Device> found;
    // Zero answers through the event loop within the same second of the timeline; anything longer
    // runs on a timer of the timeline and so needs advanceTo() to come.
    std::chrono::seconds delay{0};
};

// A call runs straight through to its co_await, so the call is recorded and its script entry used
// up before the caller gets control back. Only the answer is late.
struct FakeProbe final : DeviceInfoProbe {
    explicit FakeProbe(test::FakeTimeline& clock) : timeline(clock) {}

    // Held by reference: the timeline has to outlive the probe, which the order of the fixture's
    // fields ensures.
    test::FakeTimeline& timeline;
    // Per address: the scripted answers, used up in order; afterwards `answers`, else none.
    QHash<QString, std::deque<Scripted>> scripts;
    // An address that is not in here yields an empty value, so a device that was only registered
    // counts as missed when probed.
    QHash<QString, std::optional<Device>> answers;
    // Addresses whose answer waits until release().
    QSet<QString> held;
    // The copy kept here and the one the coroutine waits on share one completion, which is how
    // release() wakes the waiting call.
    QHash<QString, SharedCompletion<std::optional<Device>>> pending;
    // Keeps each delay's timer alive after the call that started it is suspended; they are dropped
    // only with the probe.
    std::vector<std::unique_ptr<OneShotTimer>> delays;
    // Runs before the answer is chosen, so what it reads from the notifier is the state before
    // this probe's result.
    std::function<void(const QString& ip)> onCall;
    QStringList calls; // "<ip> <seconds>"
    int completed = 0;

    QCoro::Task<std::optional<Device>> fetchDeviceInfo(bool, QString ip, int,
                                                       std::optional<QString>) override {
        // The time is cut to whole seconds, which loses nothing here because the tests move the
        // timeline in steps of one second.
        calls << QStringLiteral("%1 %2").arg(ip).arg(timeline.now().count() / 1000);
        if (onCall)
            onCall(ip);
        std::optional<Device> answer = answers.value(ip);
        std::chrono::seconds delay{0};
        // The front entry wins over the fallback in `answers`. It is used up even when the address
        // is held, though the value given to release() then replaces it.
        if (auto it = scripts.find(ip); it != scripts.end() && !it->empty()) {
            answer = it->front().found;
            delay = it->front().delay;
            it->pop_front();
        }
        // Like a real reply, an answer always comes later, from the event loop.
        SharedCompletion<std::optional<Device>> reply;
        if (held.contains(ip)) {
            pending.insert(ip, reply);
        } else if (delay > 0s) {
            delays.push_back(timeline.timerFactory()());
            delays.back()->start(delay, [reply, answer]() mutable { reply.complete(answer); });
        } else {
            // Queued rather than completed on the spot, so that a round is still running when the
            // call that started it returns. The test of reported losses relies on that to make its
            // second report during the first round.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [reply, answer]() mutable { reply.complete(answer); },
                Qt::QueuedConnection);
        }
        answer = co_await reply.wait();
        // Counts replies that came back, whether or not the notifier then used them.
        ++completed;
        co_return answer;
    }
    // The call has to be pending already: for an unknown address take() gives a fresh completion
    // that nobody waits on, and the test would go on without an answer.
    void release(const QString& ip, std::optional<Device> answer) {
        pending.take(ip).complete(std::move(answer));
    }
};

// Read anew at each question, so a test starts or ends a session by changing the set.
struct FakeSessions final : ActiveSessionSource {
    QSet<QString> running;
    QSet<QString> activeSessionFingerprints() const override { return running; }
};

// Builds a real notifier with real heartbeats around a fake clock, probe and session source. The
// members are public because the blocker lambdas and the parameter tables use them from outside
// the class.
class HeartbeatsTest : public ::testing::Test {
public:
    // The hooks read the fields at the time of each call, so a test can stop the server or start a
    // refresh after the notifier has been built.
    HeartbeatsTest() {
        Heartbeats::Hooks hooks;
        hooks.serverRunning = [this] { return serverRunning; };
        hooks.refreshInFlight = [this](const NearbyDevicesNotifier&) { return refreshRunning; };
        NearbyDevicesNotifier::Dependencies deps;
        deps.clock = std::make_shared<test::TimelineClock>(timeline);
        deps.timers = timeline.timerFactory();
        // Looks at the field on every call instead of copying it, which lets a test set the jitter
        // later. The first tick is already scheduled by then and stays at 15 s.
        deps.jitter = [this](std::chrono::milliseconds spread) {
            return jitter ? jitter(spread) : 0ms;
        };
        deps.probe = probe;
        deps.heartbeat = std::make_shared<Heartbeats>(std::move(hooks));
        deps.sessions = sessions;
        deps.networkLog = &log;
        notifier = std::make_unique<NearbyDevicesNotifier>(deps);
    }
    // Platform, record sink and log level belong to the whole process. The sink also captures this
    // fixture, so it has to be taken out before the fields it writes to are gone.
    ~HeartbeatsTest() override {
        setPlatformForTesting(std::nullopt);
        logging::setRecordSink(m_previousSink);
        logging::setRootLevel(m_previousLevel);
    }

    // Moves the timeline a second at a time, letting the event loop run after each.
    void advanceTo(int seconds) {
        // The target is a point on the timeline, not a distance, and one already passed does
        // nothing. A single large step would let several ticks fire before the answers of the
        // first were delivered, and those ticks would find its round still running.
        while (timeline.now() < std::chrono::milliseconds(std::chrono::seconds(seconds))) {
            timeline.advance(1s);
            drainEvents();
        }
    }
    // Lists the device and makes the probe answer as that device.
    void listAnswering(const Device& d) {
        // Registering counts as contact at the current time, so a device listed at 20 s falls due
        // at 50 s.
        notifier->registerNearbyDevice(d);
        probe->answers[d.ip] = d;
    }
    void setDiscoverable(bool on) {
        NearbyDevicesState next = notifier->state();
        next.discoverable = on;
        notifier->setState(next);
    }
    QStringList ips() const { return notifier->state().devices.keys(); }
    // Keeps only the removal lines of the network log, in the order written, and leaves out
    // whatever else was logged.
    QStringList removals() const {
        QStringList out;
        for (const auto& e : log.state())
            if (e.log.startsWith("[TCP] Removed"))
                out << e.log;
        return out;
    }
    static QString ipOf(int n) { return QStringLiteral("10.0.0.%1").arg(n); }
    static QString fingerprintOf(int n) { return QStringLiteral("f%1").arg(n); }
    static QStringList callsAt(int seconds, std::initializer_list<int> devices) {
        QStringList out;
        for (int n : devices)
            out << QStringLiteral("%1 %2").arg(ipOf(n)).arg(seconds);
        return out;
    }

    // The order of these fields matters: the probe refers to the timeline and the notifier to the
    // log, so each is declared after what it uses and destroyed before it.
    test::FakeTimeline timeline;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>(timeline);
    std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
    bool serverRunning = true;
    bool refreshRunning = false;
    Jitter jitter; // none: ticks every 15 s exactly
    NetworkLogNotifier log;
    std::unique_ptr<NearbyDevicesNotifier> notifier;
    QStringList nearbyLines; // what the "NearbyDevices" logger wrote

private:
    // The initializer installs the sink and keeps the earlier one. It runs before the
    // constructor's body, so lines written while the notifier is being built are caught too, and
    // it comes after nearbyLines, which it appends to.
    logging::RecordSink m_previousSink = logging::setRecordSink([this](const LogRecord& record) {
        if (record.loggerName == "NearbyDevices")
            nearbyLines << QStringLiteral("%1 %2").arg(record.level.name, record.message);
    });
    // Opens the root level fully, since the blocked rounds are judged by a line of level FINE; the
    // earlier level is kept for the destructor.
    LogLevel m_previousLevel = [] {
        const LogLevel level = logging::rootLevel();
        logging::setRootLevel(LogLevel::all());
        return level;
    }();
};

struct BatchCase {
    const char* name;
    TargetPlatform platform;
    QStringList firstRound;
    QStringList secondRound;
};

void PrintTo(const BatchCase& c, std::ostream* out) {
    *out << c.name;
}

class HeartbeatBatchTest : public HeartbeatsTest,
                           public ::testing::WithParamInterface<BatchCase> {};

} // namespace

TEST_P(HeartbeatBatchTest, ARoundProbesAtMostOneBatchOfDueDevices) {
    setPlatformForTesting(GetParam().platform);
    // A device without a heartbeat record counts as due at once.
    EXPECT_TRUE(Heartbeats::isHeartbeatDue(*notifier, device("10.9.9.9", "none"),
                                           notifier->clock().now())); // no record
    for (int n = 1; n <= 10; ++n)
        listAnswering(device(ipOf(n), fingerprintOf(n)));
    advanceTo(29); // the tick at 15 s finds nobody due
    EXPECT_TRUE(probe->calls.isEmpty());
    advanceTo(30);
    EXPECT_EQ(probe->calls, GetParam().firstRound);
    probe->calls.clear();
    // Those asked at 30 s answered and fall due again only at 60 s, so this round goes on with the
    // rest: 9 and 10 on a desktop, 5 to 8 on a phone, where 9 and 10 wait for a later tick.
    advanceTo(45);
    EXPECT_EQ(probe->calls, GetParam().secondRound);
    EXPECT_EQ(ips().size(), 10);
}

INSTANTIATE_TEST_SUITE_P(Platforms, HeartbeatBatchTest,
                         ::testing::Values(BatchCase{"Desktop", TargetPlatform::macos,
                                                     HeartbeatsTest::callsAt(30, {1, 2, 3, 4, 5, 6,
                                                                                  7, 8}),
                                                     HeartbeatsTest::callsAt(45, {9, 10})},
                                           BatchCase{"Phone", TargetPlatform::android,
                                                     HeartbeatsTest::callsAt(30, {1, 2, 3, 4}),
                                                     HeartbeatsTest::callsAt(45, {5, 6, 7, 8})}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(HeartbeatsTest, EachTickComesItsShareOfTheJitterLate) {
    // The first tick was set when the notifier was built; every later one adds its share.
    jitter = [](std::chrono::milliseconds spread) { return spread; };
    listAnswering(device(ipOf(1), fingerprintOf(1)));
    advanceTo(32); // ticks at 15 and 33: none at 30, when the device falls due
    EXPECT_TRUE(probe->calls.isEmpty());
    // With the full spread of 3 s the ticks fall at 15, 33, 51 and 69 s. Asked at 33 s, the device
    // is due again at 63 s, so the tick at 51 s passes it over and the one at 69 s asks.
    advanceTo(70);
    EXPECT_EQ(probe->calls, callsAt(33, {1}) + callsAt(69, {1}));
}

TEST_F(HeartbeatsTest, SuspectsGoFirstAndTheBatchStaysAtEight) {
    for (int n = 1; n <= 12; ++n)
        listAnswering(device(ipOf(n), fingerprintOf(n)));
    advanceTo(25);
    // Stopping the server before the reports keeps them from starting a round of their own, so
    // both suspects are still open at the regular tick at 30 s.
    serverRunning = false;
    notifier->markMdnsLost(fingerprintOf(11), ipOf(11), 41283);
    notifier->markMdnsLost(fingerprintOf(12), ipOf(12), 41283);
    advanceTo(29); // the follow-up ticks find the server stopped
    EXPECT_TRUE(probe->calls.isEmpty());
    serverRunning = true;
    advanceTo(30);
    // The two suspects count towards the eight, which leaves room for six of the ten other due
    // devices.
    EXPECT_EQ(probe->calls, callsAt(30, {11, 12, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(notifier->suspectFingerprints().isEmpty()); // they answered
    EXPECT_FALSE(notifier->followUpTimer());
    probe->calls.clear();
    // The suspects answered at 30 s and are not due again, so only the four left over are asked.
    advanceTo(45);
    EXPECT_EQ(probe->calls, callsAt(45, {7, 8, 9, 10}));
}

namespace {

// Sets up (true) or lifts (false) one condition that keeps rounds from starting.
struct Blocker {
    // The function gets the fixture and whether the condition is to hold. Lambdas without captures
    // fit this plain pointer.
    const char* name;
    void (*block)(HeartbeatsTest&, bool);
};

class HeartbeatBlockedTest : public HeartbeatsTest,
                             public ::testing::WithParamInterface<Blocker> {};

void PrintTo(const Blocker& b, std::ostream* out) {
    *out << b.name;
}

} // namespace

// The device is due at 30 s, so only the blocker can keep that tick quiet. Lifting it starts
// nothing by itself: the question comes with the next tick at 45 s. The single logged line shows
// that the skipped ticks did not write one.
TEST_P(HeartbeatBlockedTest, NoRoundStartsWhileBlocked) {
    listAnswering(device(ipOf(1), fingerprintOf(1)));
    GetParam().block(*this, true);
    advanceTo(30);
    EXPECT_TRUE(probe->calls.isEmpty());
    EXPECT_FALSE(notifier->heartbeatInFlight());
    GetParam().block(*this, false);
    advanceTo(45);
    EXPECT_EQ(probe->calls, callsAt(45, {1}));
    EXPECT_EQ(nearbyLines, QStringList({"FINE Checking 10.0.0.1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Blockers, HeartbeatBlockedTest,
    ::testing::Values(Blocker{"ServerStopped", [](HeartbeatsTest& fixture,
                                                  bool on) { fixture.serverRunning = !on; }},
                      Blocker{"ScanRunning", [](HeartbeatsTest& fixture,
                                                bool on) { fixture.notifier->setScanningNow(on); }},
                      Blocker{"RefreshInFlight", [](HeartbeatsTest& fixture,
                                                    bool on) { fixture.refreshRunning = on; }},
                      Blocker{"DiscoveryOff", [](HeartbeatsTest& fixture,
                                                 bool on) { fixture.setDiscoverable(!on); }}),
    [](const auto& test) { return std::string(test.param.name); });

namespace {
// The completion is taken by value, so the suspended coroutine holds its own copy. The flag is a
// reference and has to outlive the wait.
QCoro::Task<> awaitRound(SharedCompletion<> round, bool& ended) {
    co_await round.wait();
    ended = true;
}
} // namespace

TEST_F(HeartbeatsTest, ATickDuringARoundOnlySchedulesTheFollowUp) {
    listAnswering(device(ipOf(1), fingerprintOf(1)));
    // The second device is listed at 20 s and due only at 50 s. Its question at 47 s can therefore
    // come from the reported loss alone.
    advanceTo(20);
    listAnswering(device(ipOf(2), fingerprintOf(2))); // not yet due at 30 s
    probe->held.insert(ipOf(1));
    advanceTo(30);
    ASSERT_TRUE(notifier->heartbeatInFlight());
    const SharedCompletion<> round = *notifier->heartbeatInFlight();
    bool ended = false;
    awaitRound(round, ended);

    advanceTo(35);
    notifier->markMdnsLost(fingerprintOf(2), ipOf(2), 41283);
    advanceTo(45); // follow-ups at 37 .. 45 and the tick at 45 find the round running
    EXPECT_EQ(probe->calls, callsAt(30, {1}));
    EXPECT_TRUE(notifier->followUpTimer() && notifier->followUpTimer()->isActive());
    // The same completion as at 30 s: the ticks in between neither replaced the running round nor
    // started one beside it.
    EXPECT_TRUE(*notifier->heartbeatInFlight() == round);
    EXPECT_FALSE(ended);

    // 46 s lies between two follow-ups, so the end of the round can be seen on its own before the
    // next one at 47 s asks the suspect.
    advanceTo(46);
    probe->release(ipOf(1), device(ipOf(1), fingerprintOf(1)));
    drainEvents();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(notifier->heartbeatInFlight());
    advanceTo(47); // the follow-up already set takes the suspect
    EXPECT_EQ(probe->calls, callsAt(30, {1}) + callsAt(47, {2}));
    EXPECT_FALSE(notifier->heartbeatInFlight());
    EXPECT_FALSE(notifier->followUpTimer());
}

TEST_F(HeartbeatsTest, ResultsAfterDiscoveryWasSwitchedOffAreNotHandled) {
    for (int n = 1; n <= 3; ++n) {
        listAnswering(device(ipOf(n), fingerprintOf(n)));
        probe->held.insert(ipOf(n));
    }
    advanceTo(30);
    // All three have to be waiting before release() is called for them.
    ASSERT_EQ(probe->pending.size(), 3);
    probe->release(ipOf(1), device(ipOf(1), fingerprintOf(1), "Renamed"));
    drainEvents();
    EXPECT_EQ(notifier->state().devices.find(ipOf(1))->alias, "Renamed");

    // From here one miss and one changed alias come in. Neither may show: the second device stays
    // with no failed check, the third keeps its old alias.
    setDiscoverable(false);
    probe->release(ipOf(2), std::nullopt); // would remove an unannounced device
    drainEvents();
    probe->release(ipOf(3), device(ipOf(3), fingerprintOf(3), "Renamed"));
    drainEvents();
    // Shows that the replies did arrive and were passed over, rather than still being awaited.
    EXPECT_EQ(probe->completed, 3);
    EXPECT_EQ(ips(), QStringList({ipOf(1), ipOf(2), ipOf(3)}));
    EXPECT_EQ(notifier->state().devices.find(ipOf(3))->alias, "Mac");
    EXPECT_EQ(notifier->heartbeatRecord(fingerprintOf(2))->failedChecks, 0);
    EXPECT_FALSE(notifier->heartbeatInFlight());
}

TEST_F(HeartbeatsTest, ARoundThatEndsAfterDisposeStartsNoOther) {
    notifier->registerNearbyDevice(device(ipOf(1), fingerprintOf(1)));
    notifier->markPresence(fingerprintOf(1), PresenceSource::udp); // stays after one miss
    probe->held.insert(ipOf(1));
    // A reported loss is checked at once, without waiting for a tick. That is the one call at 0 s,
    // and it is still unanswered when the notifier is disposed.
    notifier->markMdnsLost(fingerprintOf(1), ipOf(1), 41283);
    notifier->dispose();
    probe->release(ipOf(1), std::nullopt);
    drainEvents();
    EXPECT_EQ(ips(), QStringList({ipOf(1)}));
    // Long enough for both a follow-up after 2 s and the regular ticks, had either survived the
    // dispose.
    advanceTo(60);
    EXPECT_EQ(probe->calls, callsAt(0, {1}));
}

namespace {

struct LivenessCase {
    const char* name;
    // Has to be in ascending order, because the test moves the timeline to each in turn and cannot
    // go back.
    std::vector<int> udpAt; // seconds
    std::vector<Scripted> answers;
    int until;
    QStringList probes;
    std::vector<int> failedAtProbe; // failedChecks when each probe is asked
    int failedAtEnd;                // -1: removed
    QStringList removals;
};

void PrintTo(const LivenessCase& c, std::ostream* out) {
    *out << c.name;
}

class HeartbeatLivenessTest : public HeartbeatsTest,
                              public ::testing::WithParamInterface<LivenessCase> {};

// The tests look its record up by the literal "aa" and the expected lines name its alias and
// address, so these change together.
const Device kWatched = device("10.0.0.1", "aa");

} // namespace

TEST_P(HeartbeatLivenessTest, DueTimesAndRemoval) {
    const LivenessCase& c = GetParam();
    notifier->registerNearbyDevice(kWatched);
    // Once the script is used up further probes count as misses, since this device has no fallback
    // answer.
    probe->scripts[kWatched.ip] = {c.answers.begin(), c.answers.end()};
    std::vector<int> failed;
    probe->onCall = [&](const QString&) {
        failed.push_back(notifier->heartbeatRecord("aa")->failedChecks);
    };
    for (int at : c.udpAt) {
        advanceTo(at);
        notifier->markPresence("aa", PresenceSource::udp);
    }
    advanceTo(c.until);
    EXPECT_EQ(probe->calls, c.probes);
    EXPECT_EQ(failed, c.failedAtProbe);
    const HeartbeatRecord* record = notifier->heartbeatRecord("aa");
    EXPECT_EQ(record ? record->failedChecks : -1, c.failedAtEnd);
    EXPECT_EQ(ips(), c.failedAtEnd < 0 ? QStringList() : QStringList({kWatched.ip}));
    EXPECT_EQ(removals(), c.removals);
}

// An announced device is asked every 180 s, an unannounced one every 30 s. The announcement at 80
// s does not push the question back: it comes at 180 s, not at 260 s. A miss answered at 190 s
// still leaves the next at 360 s, as the interval runs from the asking.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeartbeatLivenessTest,
    ::testing::Values(
        // The first miss is answered 10 s late; the next probe counts from when it was asked.
        LivenessCase{"HeardByUdpNeedsTwoMisses",
                     {0, 80},
                     {{std::nullopt, 10s}, {std::nullopt, 0s}},
                     400,
                     {"10.0.0.1 180", "10.0.0.1 360"},
                     {0, 1},
                     -1,
                     {"[TCP] Removed Mac, 10.0.0.1 after 2 failed heartbeat checks"}},
        LivenessCase{"UnannouncedGoesAtItsFirstMiss",
                     {},
                     {{kWatched, 0s}, {kWatched, 0s}, {std::nullopt, 0s}},
                     120,
                     {"10.0.0.1 30", "10.0.0.1 60", "10.0.0.1 90"},
                     {0, 0, 0},
                     -1,
                     {"[TCP] Removed Mac, 10.0.0.1 after 1 failed heartbeat checks"}},
        LivenessCase{"AnAnswerResetsTheMisses",
                     {0, 80},
                     {{std::nullopt, 0s}, {kWatched, 0s}},
                     370,
                     {"10.0.0.1 180", "10.0.0.1 360"},
                     {0, 1},
                     0,
                     {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(HeartbeatsTest, SessionPeersAreNeitherProbedNorPrunedNorFollowedUp) {
    listAnswering(device(ipOf(1), fingerprintOf(1)));
    // A running session also holds back the removal for silence, which is why the device is still
    // listed at 700 s.
    sessions->running = {fingerprintOf(1)};
    advanceTo(5);
    notifier->markMdnsLost(fingerprintOf(1), ipOf(1), 41283);
    EXPECT_TRUE(notifier->suspectFingerprints().contains(fingerprintOf(1)));
    EXPECT_FALSE(notifier->followUpTimer() && notifier->followUpTimer()->isActive());
    advanceTo(700);
    EXPECT_TRUE(probe->calls.isEmpty());
    EXPECT_EQ(ips(), QStringList({ipOf(1)}));

    sessions->running.clear();
    // 705 s is the first regular tick after the session ended (47 times 15 s).
    advanceTo(705); // silent for 705 s: pruned by the round, which then has nobody to ask
    EXPECT_TRUE(ips().isEmpty());
    EXPECT_TRUE(probe->calls.isEmpty());
    EXPECT_EQ(removals(), QStringList({"[TCP] Removed Mac, 10.0.0.1: no contact for 705 s"}));
}

namespace {
class HeartbeatCoverageTest : public HeartbeatsTest,
                              public ::testing::WithParamInterface<TargetPlatform> {};
} // namespace

TEST_P(HeartbeatCoverageTest, EveryDeviceOfALongListIsAskedInTimeAndKept) {
    setPlatformForTesting(GetParam());
    constexpr int kListed = 200;
    for (int n = 1; n <= kListed; ++n)
        listAnswering(
            device(QStringLiteral("10.0.%1.%2").arg(n / 250).arg(n % 250 + 1), fingerprintOf(n)));
    QHash<QString, std::vector<int>> askedAt;
    // Only addresses that were asked get an entry, so the size of the map later tells whether
    // anybody was left out.
    probe->onCall = [&](const QString& ip) {
        askedAt[ip].push_back(int(timeline.now().count() / 1000));
    };
    constexpr int kUntil = 1800;
    advanceTo(kUntil);

    // Each device is asked within the coverage time from the start, then again within it,
    // and nobody is removed while everybody answers.
    const int within = int((Heartbeats::kCoverage + NearbyDevicesNotifier::kHeartbeatInterval) /
                           std::chrono::seconds(1));
    EXPECT_EQ(ips().size(), kListed);
    EXPECT_TRUE(removals().isEmpty());
    EXPECT_EQ(askedAt.size(), kListed);
    for (const auto& [ip, times] : askedAt.asKeyValueRange()) {
        // Starts at the time of listing, so the wait for the first question is held to the same
        // limit as the later gaps.
        int previous = 0;
        for (int at : times) {
            EXPECT_LE(at - previous, within) << ip.toStdString();
            previous = at;
        }
        // Without this a device asked a few times early on and then forgotten would pass, as the
        // loop sees only gaps between questions.
        EXPECT_GE(previous, kUntil - within) << ip.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, HeartbeatCoverageTest,
                         ::testing::Values(TargetPlatform::macos, TargetPlatform::android),
                         [](const auto& test) {
                             return test.param == TargetPlatform::macos ? std::string("Desktop")
                                                                        : std::string("Phone");
                         });

TEST_F(HeartbeatsTest, AReportedLossIsCheckedEveryTwoSecondsUntilSettled) {
    // Both heard by UDP, so each takes two misses; one answers at its second check.
    for (int n = 1; n <= 2; ++n) {
        notifier->registerNearbyDevice(device(ipOf(n), fingerprintOf(n)));
        notifier->markPresence(fingerprintOf(n), PresenceSource::udp);
    }
    // Only the first device has an answer to give; the second has neither script nor fallback and
    // misses every time.
    probe->scripts[ipOf(1)] = {{std::nullopt, 0s}, {device(ipOf(1), fingerprintOf(1)), 0s}};
    advanceTo(5);
    notifier->markMdnsLost(fingerprintOf(1), ipOf(1), 41283);
    notifier->markMdnsLost(fingerprintOf(2), ipOf(2), 41283); // a tick while the first runs
    EXPECT_EQ(probe->calls, callsAt(5, {1}));
    drainEvents();
    advanceTo(20);
    // At 5 s the first device misses. At 7 s it answers and is settled, while the second has its
    // first miss. At 9 s the second misses again and is removed, which leaves no suspect and no
    // timer.
    EXPECT_EQ(probe->calls, callsAt(5, {1}) + callsAt(7, {1, 2}) + callsAt(9, {2}));
    EXPECT_EQ(ips(), QStringList({ipOf(1)}));
    EXPECT_TRUE(notifier->suspectFingerprints().isEmpty());
    EXPECT_FALSE(notifier->followUpTimer());
}

namespace {

struct RaceCase {
    const char* name;
    std::optional<Device> registeredMeanwhile;
    QStringList fingerprintsAfter;
    QStringList removals;
};

void PrintTo(const RaceCase& c, std::ostream* out) {
    *out << c.name;
}

class HeartbeatRaceTest : public HeartbeatsTest, public ::testing::WithParamInterface<RaceCase> {};

} // namespace

// The probe goes out at 30 s and fails at 35 s; the registration at 32 s falls in between. The
// miss counts only if the address still holds the same device and nothing was heard from it since
// the question.
TEST_P(HeartbeatRaceTest, AFailedProbeRemovesOnlyWhatItProbed) {
    const RaceCase& c = GetParam();
    notifier->registerNearbyDevice(kWatched);
    probe->scripts[kWatched.ip] = {{std::nullopt, 5s}};
    advanceTo(32); // probed at 30 s, answers at 35 s
    ASSERT_EQ(probe->calls, QStringList({"10.0.0.1 30"}));
    if (c.registeredMeanwhile)
        notifier->registerNearbyDevice(*c.registeredMeanwhile);
    // Stops before the tick at 45 s, so that no second probe blurs the result.
    advanceTo(40);
    QStringList fingerprints;
    for (const auto& [ip, listed] : notifier->state().devices.entries())
        fingerprints << listed.fingerprint;
    EXPECT_EQ(fingerprints, c.fingerprintsAfter);
    EXPECT_EQ(removals(), c.removals);
    // The record may be gone, as it is after the removal; where it remains, the outdated miss must
    // not have been counted.
    if (const HeartbeatRecord* record = notifier->heartbeatRecord("aa")) {
        EXPECT_EQ(record->failedChecks, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeartbeatRaceTest,
    ::testing::Values(
        RaceCase{"NothingMeanwhile",
                 std::nullopt,
                 {},
                 {"[TCP] Removed Mac, 10.0.0.1 after 1 failed heartbeat checks"}},
        RaceCase{"AnotherDeviceTookTheAddress", device("10.0.0.1", "dd", "Other"), {"dd"}, {}},
        RaceCase{"TheDeviceAnsweredAnotherWay", kWatched, {"aa"}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// Devices that announce themselves every minute stay listed by their announcements, so beyond
// a few dozen of them the heartbeats ask each one less often: an instance spends the same on
// them whatever the size of the office, and none is removed while all answer.
TEST_F(HeartbeatsTest, AnnouncedDevicesCostTheSameWhateverTheirNumber) {
    struct Case {
        int listed;
        // Longest gap between two questions to one device, in seconds.
        int longestGap;
    };
    // Forty devices fit into the 48 questions per 180 s, so each comes round in 180 s plus the
    // wait for a tick. For 150 devices the same rate takes 150 * 180 / 48 = 562.5 s, hence the
    // wider limit.
    for (const Case& c : {Case{40, 200}, Case{150, 600}}) {
        SCOPED_TRACE(c.listed);
        notifier->clearNearbyDevices();
        probe->calls.clear();
        for (int n = 1; n <= c.listed; ++n)
            listAnswering(device(ipOf(n), fingerprintOf(n)));
        QHash<QString, std::vector<int>> askedAt;
        probe->onCall = [&](const QString& ip) {
            askedAt[ip].push_back(int(timeline.now().count() / 1000));
        };
        // Both cases run on one timeline that is not set back, so the second starts at 1800 s and
        // its times are measured from here.
        const int from = int(timeline.now().count() / 1000);
        int asked = 0;
        for (int second = 0; second < 1800; ++second) {
            // The marks at second 0 come before the first tick, so the devices already count as
            // announced when rounds begin.
            if (second % 60 == 0)
                for (int n = 1; n <= c.listed; ++n)
                    notifier->markPresence(fingerprintOf(n), PresenceSource::udp);
            if (second == 600)
                asked = int(probe->calls.size());
            timeline.advance(1s);
            drainEvents();
        }
        // The last twenty minutes: about 48 questions per 180 s at most (the first rounds of a
        // list listed at once still come in waves), and a short list asked every 180 s, less
        // the time to the next tick.
        const int spent = int(probe->calls.size()) - asked;
        // With 48 per interval the bound is 48 * 1200 / 180 = 320, and a tenth more gives 352.
        // Multiplying before dividing keeps the whole-number arithmetic from losing much.
        EXPECT_LE(spent, Heartbeats::kAnnouncedPerInterval * 1200 / 180 * 11 / 10);
        // The divisor 195 is the interval plus one tick of 15 s. Forty devices must be asked at
        // least 40 * 1200 / 195 - 8 = 238 times, so a round that stopped asking would be noticed.
        EXPECT_GE(spent, std::min(c.listed, Heartbeats::kAnnouncedPerInterval) * 1200 / 195 - 8);
        EXPECT_EQ(ips().size(), c.listed);
        EXPECT_TRUE(removals().isEmpty());
        // Listed together, they are first asked over several rounds; after that each one
        // comes round within its interval.
        EXPECT_EQ(askedAt.size(), c.listed);
        for (const auto& [ip, times] : askedAt.asKeyValueRange()) {
            // Starts at the second question: the wait before the first is not measured, because a
            // list registered all at once is worked off in batches.
            for (std::size_t i = 1; i < times.size(); ++i)
                EXPECT_LE(times[i] - times[i - 1], c.longestGap) << ip.toStdString();
            EXPECT_GE(times.back(), from + 1800 - c.longestGap) << ip.toStdString();
        }
        // The callback refers to askedAt, which ends with this pass of the loop.
        probe->onCall = nullptr;
    }
}
