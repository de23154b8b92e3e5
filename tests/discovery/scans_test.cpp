// The scans and the discovery restart on a fake timeline, against fake peers, a fake
// multicast service and a fake mDNS service that record what they were asked.

#include "discovery/scan/scan_service.h"
#include "foundation/utils/platform.h"
#include "support/discovery_fakes.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;
using test::drainEvents;
using test::peerDevice;

namespace {

// The tests run a real ScanService and NearbyDevicesNotifier while the clock, timers, peers,
// multicast and mDNS are fakes, then compare the recorded calls with expected lists. The service
// reaches settings, port, favorites and addresses through lambdas that read the fixture's fields,
// so a test changes them by assignment, even while a task is suspended. Tasks are started into a
// Run record and moved on by runUntil, which alternates the Qt event loop with 50 ms steps of the
// fake timeline. Time therefore passes where a test or runUntil advances it, not by waiting.
const QString kA = QString(64, QLatin1Char('a'));
const QString kB = QString(64, QLatin1Char('b'));
const QString kC = QString(64, QLatin1Char('c'));

// Calls are noted as text in the order they arrive, so a test can compare a whole sequence at
// once. The two flags print as 1 or 0.
struct FakeMulticast final : MulticastControl {
    QStringList calls;
    void sendAnnouncement(bool force, bool burst) override {
        calls << QStringLiteral("announce force=%1 burst=%2").arg(force).arg(burst);
    }
    void clearInterfaceCache() override { calls << "clear"; }
    QCoro::Task<> startMulticastListener() override {
        calls << "start";
        co_return;
    }
    QCoro::Task<bool> stopMulticastListener() override {
        calls << "stop";
        co_return false;
    }
    QCoro::Task<> announceExitAndDrain() override {
        calls << "exit and drain";
        co_return;
    }
};

struct FakeMdns final : MdnsControl {
    QStringList calls;
    // While set, stopAdvertising waits for it.
    std::optional<SharedCompletion<>> gate;
    int failures = 0; // the next passes that fail in stopAdvertising
    bool browseFails = false;

    QCoro::Task<> startAdvertising(int port) override {
        calls << "advertise " + QString::number(port);
        co_return;
    }
    QCoro::Task<> stopAdvertising() override {
        calls << "stop advertising";
        if (gate) {
            // The completion is copied before the wait because a test empties the optional while
            // this call is suspended. The copy stays valid after that.
            const SharedCompletion<> wait = *gate;
            co_await wait.wait();
        }
        // Checked after the gate, so a pass can be held first and still fail once it is let
        // through. The count drops before the throw: with failures at 1, one pass fails and the
        // next succeeds.
        if (failures > 0) {
            --failures;
            throw AppError("mDNS is gone");
        }
    }
    QCoro::Task<> startBrowsing() override {
        calls << "browse";
        if (browseFails)
            throw AppError("no browser");
        co_return;
    }
    QCoro::Task<> stopBrowsing() override {
        calls << "stop browsing";
        co_return;
    }
};

// The id is the first eight characters of the fingerprint, so two entries with the same
// fingerprint also share their id.
FavoriteDevice stored(const QString& ip, const QString& fingerprint) {
    FavoriteDevice f;
    f.id = fingerprint.left(8);
    f.ip = ip;
    f.port = 41283;
    f.fingerprint = fingerprint;
    f.alias = "Stored";
    return f;
}

class ScansTest : public ::testing::Test {
protected:
    // The notifier is built first because the service takes it as a dependency. The same peers
    // object answers probes and hellos, so answers set in one place serve both.
    ScansTest() {
        NearbyDevicesNotifier::Dependencies nearbyDeps;
        nearbyDeps.clock = std::make_shared<test::TimelineClock>(timeline);
        nearbyDeps.timers = timeline.timerFactory();
        nearbyDeps.probe = peers;
        nearbyDeps.hello = peers;
        nearbyDeps.announcer = multicast;
        nearbyDeps.networkLog = &log;
        nearby = std::make_shared<NearbyDevicesNotifier>(nearbyDeps);
        ScanService::Dependencies deps;
        deps.nearby = nearby;
        deps.multicast = multicast;
        deps.mdns = mdns;
        // This lambda and the three after it read the field at the moment of the call. A value
        // captured here instead would freeze the state the test started with.
        deps.settings = [this] { return settings; };
        deps.serverPort = [this] { return serverPort; };
        deps.favorites = [this] { return favorites; };
        deps.scanAddresses = [this] { return scanAddresses; };
        deps.timers = timeline.timerFactory();
        // Without a jitter function the wait is 0 ms. The member is looked up at each call, so a
        // test may set it after the service was built.
        deps.jitter = [this](std::chrono::milliseconds spread) {
            return jitter ? jitter(spread) : 0ms;
        };
        deps.refreshNetworkState = [this] { events << "network refreshed"; };
        deps.isServerAlive = [this](int port) -> QCoro::Task<bool> {
            events << "server checked on " + QString::number(port);
            co_return serverAlive;
        };
        deps.restartServer = [this]() -> QCoro::Task<> {
            events << "server restarted";
            throw AppError("port taken");
            // Not reached, but the keyword makes the lambda a coroutine: the exception is kept in
            // the task and surfaces where the task is awaited, not at the call.
            co_return;
        };
        deps.showError = [this](const QString& message) { events << "shown: " + message; };
        scans = std::make_unique<ScanService>(deps);
    }
    // The platform override is global to the process, so it is cleared here or the next test would
    // still run as a phone.
    ~ScansTest() override {
        nearby->dispose();
        setPlatformForTesting(std::nullopt);
    }

    // Runs the event loop and the timeline (50 ms a step) until `done` holds.
    void runUntil(const std::function<bool()>& done, int steps = 400) {
        // The default of 400 steps is 20 s of fake time. Running out of steps is not reported, so
        // callers check the condition themselves afterwards.
        for (int i = 0; i < steps && !done(); ++i) {
            drainEvents();
            // Asked again after the events, so the clock does not move on once the work is done.
            // Tests that count seconds depend on this.
            if (!done())
                timeline.advance(50ms);
        }
        drainEvents();
    }
    // A task that threw is done as well; its message in failure tells the two endings apart.
    struct Run {
        bool done = false;
        std::optional<QString> failure;
    };
    // Both parameters are taken by value, so the coroutine frame owns them while it is suspended.
    // An exception ends here and becomes text, and done is set last, when failure already has its
    // final value.
    static QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Run> run) {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            run->failure = QString::fromUtf8(e.what());
        }
        run->done = true;
    }
    std::shared_ptr<Run> start(QCoro::Task<> task) {
        auto run = std::make_shared<Run>();
        m_tasks.push_back(track(std::move(task), run));
        return run;
    }
    // A task that ended with an exception passes here too. Tests that care about the failure use
    // start and look at the Run. The assertion returns from this helper alone, not from the
    // calling test.
    void finish(QCoro::Task<> task) {
        auto run = start(std::move(task));
        runUntil([&] { return run->done; });
        ASSERT_TRUE(run->done);
    }
    // The device is listed either way. With answers false it has no entry among the peers'
    // answers, so a probe of it fails.
    void list(const Device& device, bool answers = true) {
        nearby->registerNearbyDevice(device);
        if (answers)
            peers->answers[device.ip] = device;
    }
    QStringList logLines() const {
        QStringList out;
        for (const auto& e : log.state())
            out << e.log;
        return out;
    }

    // Declaration order matters: the clock, the fakes and the log come before the notifier and the
    // service that use them, and so are destroyed after them.
    test::FakeTimeline timeline;
    std::shared_ptr<test::FakePeers> peers = std::make_shared<test::FakePeers>();
    std::shared_ptr<FakeMulticast> multicast = std::make_shared<FakeMulticast>();
    std::shared_ptr<FakeMdns> mdns = std::make_shared<FakeMdns>();
    NetworkLogNotifier log;
    SettingsState settings;
    // Empty means that no server is running.
    std::optional<int> serverPort = 41283;
    QList<FavoriteDevice> favorites;
    QStringList scanAddresses;
    QStringList events;
    bool serverAlive = true;
    Jitter jitter; // none: no jitter
    std::shared_ptr<NearbyDevicesNotifier> nearby;
    std::unique_ptr<ScanService> scans;

private:
    // Declared last and so destroyed first, while the service and the fakes that the tasks refer
    // to still exist.
    std::vector<QCoro::Task<>> m_tasks;
};

} // namespace

TEST_F(ScansTest, RefreshRunsAtMostEvery20sUnlessForcedAndRemovesWhatFailed) {
    list(peerDevice("10.0.0.2", kA));
    list(peerDevice("10.0.0.3", kB), false);
    finish(nearby->refreshNearbyDevices());
    EXPECT_EQ(peers->infoCalls, (QStringList{"10.0.0.2 " + kA, "10.0.0.3 " + kB}));
    // The silent device goes at its first miss, since no announcement was heard from it. The next
    // test shows the milder treatment of an announced one.
    EXPECT_EQ(nearby->state().devices.keys(), QStringList{"10.0.0.2"});

    peers->infoCalls.clear();
    timeline.advance(10s);
    finish(nearby->refreshNearbyDevices());
    EXPECT_TRUE(peers->infoCalls.isEmpty());
    finish(nearby->refreshNearbyDevices(true));
    EXPECT_EQ(peers->infoCalls.size(), 1);
    timeline.advance(19s); // 19 s after the forced one ended
    finish(nearby->refreshNearbyDevices());
    // About 29 s have passed since the first refresh, so the count stays at 1 only because the
    // forced refresh began a new 20 s window.
    EXPECT_EQ(peers->infoCalls.size(), 1);
    // 19 s and 1 s make exactly 20 s, and the refresh runs: the limit itself already counts as
    // long enough.
    timeline.advance(1s);
    finish(nearby->refreshNearbyDevices());
    EXPECT_EQ(peers->infoCalls.size(), 2);
}

TEST_F(ScansTest, ARefreshAsksSixteenAtOnceAndAnAnnouncedDeviceSurvivesOneMiss) {
    // Forty peers that answer late, and one heard by UDP that does not answer now.
    for (int i = 1; i <= 40; ++i)
        list(peerDevice(QStringLiteral("10.0.1.%1").arg(i), QString(63, 'e') + QString::number(i)));
    list(peerDevice("10.0.0.2", kA), false);
    // A device heard by UDP is granted one failed check, which is why it is still among the 41
    // below.
    nearby->markPresence(kA, PresenceSource::udp);
    peers->holdAll = true;
    auto run = start(nearby->refreshNearbyDevices());
    drainEvents();
    EXPECT_EQ(peers->open, NearbyDevicesNotifier::refreshPoolLimit());
    // A finished probe makes room for the next, so 41 devices at 16 at a time take several rounds.
    // The bound of 20 ends the test if the refresh does not finish.
    for (int turns = 0; turns < 20 && !run->done; ++turns) {
        peers->release();
        drainEvents();
    }
    ASSERT_TRUE(run->done);
    EXPECT_EQ(peers->mostOpen, 16);
    EXPECT_EQ(nearby->state().devices.size(), 41);
    EXPECT_EQ(nearby->heartbeatRecord(kA)->failedChecks, 1);

    // The second miss in a row removes it.
    peers->holdAll = false;
    // Without these 20 s the second refresh would be skipped as too early and the miss would not
    // be counted.
    timeline.advance(20s);
    finish(nearby->refreshNearbyDevices());
    EXPECT_EQ(nearby->state().devices.size(), 40);
    EXPECT_FALSE(nearby->deviceAt("10.0.0.2"));
}

TEST_F(ScansTest, ARestartWaitsItsShareOfTheSpreadBeforeItRefreshesAndAnnounces) {
    list(peerDevice("10.0.0.2", kA));
    // Returning the whole spread gives the longest possible wait, so its end can be checked to
    // within 100 ms.
    jitter = [](std::chrono::milliseconds spread) { return spread; };
    auto run = start(scans->restartDiscovery());
    runUntil([&] { return timeline.now() >= ScanService::kRestartSpread - 100ms; });
    EXPECT_FALSE(run->done);
    EXPECT_TRUE(peers->infoCalls.isEmpty());
    EXPECT_EQ(multicast->calls, QStringList{"clear"});
    runUntil([&] { return run->done; });
    ASSERT_TRUE(run->done);
    EXPECT_GE(timeline.now(), ScanService::kRestartSpread);
    EXPECT_EQ(peers->infoCalls, QStringList{"10.0.0.2 " + kA});
    EXPECT_EQ(multicast->calls, (QStringList{"clear", "start", "announce force=1 burst=0"}));

    // A server stopped during the wait: neither refresh nor announcement.
    multicast->calls.clear();
    peers->infoCalls.clear();
    // 30 s is past the 20 s limit between refreshes, so the missing probes below come from the
    // missing server and not from that limit.
    timeline.advance(30s);
    auto stopped = start(scans->restartDiscovery());
    drainEvents();
    // Taken away while the restart is waiting, so the service has to read the port after the wait,
    // not before it.
    serverPort.reset();
    runUntil([&] { return stopped->done; });
    EXPECT_TRUE(peers->infoCalls.isEmpty());
    EXPECT_EQ(multicast->calls, (QStringList{"clear", "start"}));
}

// A network change reaches every instance of an office at once: after the restart each one
// announces itself at once and then spreads the refresh of its list, so the office's peak is a
// few times its idle traffic. The restart pass does not wait for it; a user's scan that comes
// meanwhile asks the rest at once.
TEST_F(ScansTest, ARestartAnnouncesAtOnceAndSpreadsItsRefreshUntilAScanHurriesIt) {
    struct Case {
        int listed;
        // Probes started in any one second, and when the last one starts, in seconds.
        int perSecond;
        int lastBy;
    };
    for (const Case& c : {Case{10, 1, 40}, Case{60, 2, 46}}) {
        SCOPED_TRACE(c.listed);
        nearby->clearNearbyDevices();
        peers->infoCalls.clear();
        multicast->calls.clear();
        for (int i = 1; i <= c.listed; ++i)
            list(peerDevice(QStringLiteral("10.0.1.%1").arg(i), QString(63, 'e') + QString::number(i)));
        timeline.advance(30s);
        auto run = start(scans->restartDiscovery());
        // 20 steps are one second of fake time: the restart has to end within it, while its
        // refresh goes on for half a minute or more.
        runUntil([&] { return run->done; }, 20);
        ASSERT_TRUE(run->done) << "the restart waited for its refresh";
        EXPECT_EQ(multicast->calls, (QStringList{"clear", "start", "announce force=1 burst=0"}));
        EXPECT_TRUE(nearby->refreshInFlight());

        qsizetype before = peers->infoCalls.size();
        int last = 0;
        for (int second = 1; second <= 60 && nearby->refreshInFlight(); ++second) {
            // The condition does not hold at any time, so this runs all 20 steps, exactly one
            // second, and the difference in calls is that second's probes.
            runUntil([] { return false; }, 20);
            const qsizetype now = peers->infoCalls.size();
            EXPECT_LE(now - before, c.perSecond) << "second " << second;
            if (now > before)
                last = second;
            before = now;
        }
        EXPECT_EQ(peers->infoCalls.size(), c.listed);
        EXPECT_LE(last, c.lastBy);
        // The lower bound shows that the refresh was really spread: with 60 devices the last probe
        // starts between second 38 and second 46.
        EXPECT_GE(last, c.lastBy - 8);
        EXPECT_EQ(nearby->state().devices.size(), c.listed);
    }

    // The user's scan during a spread refresh: the rest are asked at once, as many at a time
    // as a refresh asks.
    timeline.advance(30s);
    peers->infoCalls.clear();
    auto restart = start(scans->restartDiscovery());
    runUntil([&] { return restart->done; }, 20);
    // 100 steps add five seconds to the restart's own. The 60 devices of the second case are still
    // listed, so most are still unasked.
    runUntil([] { return false; }, 100);
    const qsizetype spreadSoFar = peers->infoCalls.size();
    EXPECT_LT(spreadSoFar, 10);
    auto forced = start(nearby->refreshNearbyDevices(true));
    runUntil([&] { return forced->done; }, 20);
    EXPECT_TRUE(forced->done);
    // 60 and not more: the forced refresh joins the running one and asks the rest, without
    // repeating those already asked.
    EXPECT_EQ(peers->infoCalls.size(), 60);
    EXPECT_LE(peers->mostOpen, NearbyDevicesNotifier::refreshPoolLimit());
}

TEST_F(ScansTest, AFailedRefreshProbeRemovesOnlyWhatItProbed) {
    list(peerDevice("10.0.0.2", kA), false);
    list(peerDevice("10.0.0.4", kC), false);
    peers->holdAll = true;
    auto run = start(nearby->refreshNearbyDevices());
    drainEvents();
    // Both probes are now open and were sent for the old entries, so the changes below happen
    // between question and failure.
    ASSERT_EQ(peers->pending.size(), 2);
    // Meanwhile another device took .2 and the one at .4 answered a hello.
    nearby->removeDeviceOnExit("10.0.0.2");
    nearby->registerNearbyDevice(peerDevice("10.0.0.2", kB));
    nearby->registerNearbyDevice(peerDevice("10.0.0.4", kC, "Renamed"));
    peers->release();
    runUntil([&] { return run->done; });
    // Both failures concern entries that have since changed, so neither removes anything. The
    // order shows the history: .4 kept its place when renamed, while .2 was removed and added
    // again at the end.
    EXPECT_EQ(nearby->state().devices.keys(), (QStringList{"10.0.0.4", "10.0.0.2"}));
}

TEST_F(ScansTest, ConcurrentRefreshesShareOneRunAndWaitForAHeartbeatRound) {
    list(peerDevice("10.0.0.2", kA));
    SharedCompletion<> round;
    nearby->setHeartbeatInFlight(round);
    auto first = start(nearby->refreshNearbyDevices());
    drainEvents();
    EXPECT_TRUE(peers->infoCalls.isEmpty());
    // Cleared before the round completes, so the refresh does not find the same round in flight
    // when it resumes.
    nearby->setHeartbeatInFlight(std::nullopt);
    round.complete();
    // Set before the event loop runs, so the probe stays open and the second refresh has a run to
    // join, although it is forced.
    peers->holdAll = true;
    drainEvents();
    ASSERT_EQ(peers->infoCalls.size(), 1);
    EXPECT_TRUE(nearby->refreshInFlight());
    auto second = start(nearby->refreshNearbyDevices(true));
    drainEvents();
    EXPECT_FALSE(second->done);
    peers->release();
    runUntil([&] { return first->done && second->done; });
    EXPECT_TRUE(first->done && second->done);
    EXPECT_EQ(peers->infoCalls.size(), 1);
    EXPECT_FALSE(nearby->refreshInFlight());
}

TEST_F(ScansTest, TheFirstSmartScanChecksStoredDevicesAndTheRangeButNeitherRefreshesNorSweeps) {
    list(peerDevice("10.0.0.2", kA));
    favorites = {stored("10.0.7.15", kB), stored("10.0.7.15", kC), stored("10.0.0.2", kA),
                 stored("010.0.7.1", kC)};
    peers->answers["10.0.7.15"] = peerDevice("10.0.7.15", kB);
    peers->answers["10.0.7.12"] = peerDevice("10.0.7.12", kC);
    settings.scanIpRange = "10.0.7.10-16";
    scanAddresses = {"10.0.9.1"};
    finish(scans->smartScan(true));
    // The stored device at .15 once, with its fingerprint; the range without it.
    EXPECT_EQ(peers->infoCalls, (QStringList{"10.0.7.15 " + kB, "10.0.7.10", "10.0.7.11",
                                             "10.0.7.12", "10.0.7.13", "10.0.7.14", "10.0.7.16"}));
    EXPECT_EQ(nearby->state().devices.keys(), (QStringList{"10.0.0.2", "10.0.7.15", "10.0.7.12"}));
    EXPECT_EQ(multicast->calls, QStringList{"announce force=1 burst=1"});
    EXPECT_EQ(mdns->calls, QStringList{"browse"});
    EXPECT_FALSE(nearby->state().scanningNow);
}

TEST_F(ScansTest, ALaterSmartScanRefreshesAndSweepsEverySubnet) {
    list(peerDevice("10.0.0.2", kA));
    favorites = {stored("10.0.5.9", kB)};
    settings.scanIpRange = "10.0.5.250-3"; // backwards: the sweeps run instead
    // The first two addresses lie in the same subnet, which is swept once.
    scanAddresses = {"10.0.5.1", "10.0.5.7", "10.0.6.1"};
    peers->answers["10.0.6.77"] = peerDevice("10.0.6.77", kC);
    auto run = start(scans->smartScan());
    drainEvents();
    EXPECT_TRUE(nearby->state().scanningNow);
    // Scans and quick scans started meanwhile do nothing.
    finish(scans->dispatch(QuickScanAction{}));
    runUntil([&] { return run->done; });
    ASSERT_TRUE(run->done);
    EXPECT_TRUE(peers->infoCalls.contains("10.0.0.2 " + kA)); // the refresh
    // A sweep knows no fingerprint, so its probes are recorded as a bare address. The space marks
    // the probes of listed or stored devices, which are left out.
    const auto sweptIn = [&](const QString& prefix) {
        return std::count_if(
            peers->infoCalls.cbegin(), peers->infoCalls.cend(),
            [&](const QString& c) { return c.startsWith(prefix) && !c.contains(' '); });
    };
    // A subnet has 254 host addresses, and 254 - 2 = 252. A second sweep for the second address
    // there would show as a larger count.
    EXPECT_EQ(sweptIn("10.0.5."), 252); // without itself and the stored .9
    EXPECT_EQ(sweptIn("10.0.6."), 253);
    EXPECT_LE(peers->mostOpen, 2 * 85 + 1);
    EXPECT_TRUE(nearby->state().devices.contains("10.0.6.77"));
    EXPECT_TRUE(nearby->state().runningIps.isEmpty());
    EXPECT_FALSE(nearby->state().scanningNow);
}

TEST_F(ScansTest, ARangeThatDoesNotParseIsLoggedAndTheSubnetIsSweptInstead) {
    // The ways to fail: a last number above 255, an end before the start (with spaces, which the
    // log line drops), no end, no address, and a hexadecimal number.
    const QStringList ranges{"10.233.7.10-300", " 10.0.5.250-3 ", "10.0.5.1", "nothing",
                             "10.0.5.1-10.0.5.0x9"};
    scanAddresses = {"10.0.5.1"};
    for (const QString& range : ranges) {
        SCOPED_TRACE(range.toStdString());
        settings.scanIpRange = range;
        log.clear();
        peers->infoCalls.clear();
        finish(scans->smartScan());
        const QStringList scanLines = logLines().filter("[Scan] ");
        EXPECT_EQ(scanLines, QStringList{"[Scan] Address range \"" + range.trimmed() +
                                         "\" is not valid; it is not scanned"});
        EXPECT_EQ(std::count_if(peers->infoCalls.cbegin(), peers->infoCalls.cend(),
                                [](const QString& c) { return c.startsWith("10.0.5."); }),
                  253);
    }
    // A range that parses says nothing.
    settings.scanIpRange = "10.0.5.10-12";
    log.clear();
    finish(scans->smartScan());
    EXPECT_TRUE(logLines().filter("[Scan] ").isEmpty()) << logLines().join('\n').toStdString();
}

TEST_F(ScansTest, AFailingStepEndsTheScanWithItsLineAndClearsScanningNow) {
    mdns->browseFails = true;
    finish(scans->smartScan());
    EXPECT_EQ(logLines(), QStringList{"[Scan] Smart scan failed: no browser"});
    EXPECT_FALSE(nearby->state().scanningNow);
    // Without a server nothing scans.
    serverPort.reset();
    finish(scans->smartScan());
    finish(scans->quickScan());
    // The one entry comes from the failed scan above. browseFails is still set, so a scan that got
    // as far as browsing would have added another.
    EXPECT_EQ(mdns->calls, QStringList{"browse"});
}

TEST_F(ScansTest, RequestsDuringARestartPassCauseExactlyOneMorePass) {
    mdns->gate = SharedCompletion<>();
    std::vector<std::shared_ptr<Run>> callers{start(scans->restartDiscovery())};
    drainEvents();
    for (int i = 0; i < 5; ++i)
        callers.push_back(start(scans->restartDiscovery()));
    drainEvents();
    // The gate is emptied before it is opened, so the second pass runs through without being held.
    SharedCompletion<> gate = *std::exchange(mdns->gate, std::nullopt);
    gate.complete();
    runUntil([&] {
        return std::all_of(callers.cbegin(), callers.cend(), [](const auto& r) { return r->done; });
    });
    for (const auto& caller : callers)
        EXPECT_TRUE(caller->done && !caller->failure);
    // Six requests, two passes: the one held at the gate and a single one for the five that came
    // meanwhile.
    EXPECT_EQ(mdns->calls.count("stop advertising"), 2);
    EXPECT_EQ(mdns->calls.count("advertise 41283"), 2);
    EXPECT_EQ(multicast->calls.count("start"), 2);
    EXPECT_EQ(multicast->calls.count("announce force=1 burst=0"), 2);
}

TEST_F(ScansTest, OnlyAFailureThatNoLaterRequestOvertookReachesTheCallers) {
    mdns->gate = SharedCompletion<>();
    mdns->failures = 1;
    auto overtaken = start(scans->restartDiscovery());
    drainEvents();
    // Has to start while the first pass is held. The failure of that pass is then dropped, and
    // both callers get the result of the pass that follows.
    auto later = start(scans->restartDiscovery());
    SharedCompletion<> gate = *std::exchange(mdns->gate, std::nullopt);
    gate.complete();
    runUntil([&] { return overtaken->done && later->done; });
    EXPECT_FALSE(overtaken->failure);
    EXPECT_FALSE(later->failure);

    // The gate is empty now and no other request follows, so the failure is final and reaches its
    // caller.
    mdns->failures = 1;
    auto alone = start(scans->restartDiscovery());
    runUntil([&] { return alone->done; });
    EXPECT_EQ(alone->failure, "mDNS is gone") << mdns->calls.join(", ").toStdString();
}

TEST_F(ScansTest, ARestartFollowsTheMulticastSettingAndTheServer) {
    list(peerDevice("10.0.0.2", kA));
    settings.multicastScan = false;
    finish(scans->restartDiscovery());
    EXPECT_EQ(multicast->calls, (QStringList{"clear", "stop"}));
    EXPECT_EQ(peers->infoCalls.size(), 1); // refreshed directly

    settings.multicastScan = true;
    multicast->calls.clear();
    mdns->calls.clear();
    serverPort.reset();
    // Past the 20 s limit again, so the unchanged probe count below is due to the missing server.
    timeline.advance(30s);
    finish(scans->restartDiscovery());
    // The listener starts without a server too, but nothing is announced, and mDNS is stopped
    // without being started again.
    EXPECT_EQ(multicast->calls, (QStringList{"clear", "start"}));
    EXPECT_EQ(mdns->calls, (QStringList{"stop advertising", "stop browsing"}));
    EXPECT_EQ(peers->infoCalls.size(), 1);
}

TEST_F(ScansTest, APhoneAnnouncesItsExitInTheBackgroundAndRepairsItselfInTheForeground) {
    finish(scans->onLifecycleChange(AppLifecycle::background));
    EXPECT_TRUE(multicast->calls.isEmpty()) << "desktops ignore the lifecycle";

    setPlatformForTesting(TargetPlatform::android);
    finish(scans->onLifecycleChange(AppLifecycle::background));
    EXPECT_EQ(multicast->calls, QStringList{"exit and drain"});
    EXPECT_EQ(mdns->calls, (QStringList{"stop advertising", "stop browsing"}));

    // A dead server is restarted (its failure shown), the quick scan runs, mDNS is not started
    // a second time.
    list(peerDevice("10.0.0.2", kA));
    serverAlive = false;
    multicast->calls.clear();
    mdns->calls.clear();
    finish(scans->onLifecycleChange(AppLifecycle::foreground));
    // The order is part of the check: the network state is refreshed before the server is tried,
    // and a failed restart is shown without ending the repair, as the scan calls below prove.
    EXPECT_EQ(events, (QStringList{"network refreshed", "server checked on 41283",
                                   "server restarted", "shown: port taken"}));
    EXPECT_EQ(multicast->calls, (QStringList{"start", "announce force=0 burst=0"}));
    EXPECT_EQ(peers->infoCalls.size(), 1);
    EXPECT_TRUE(mdns->calls.isEmpty());

    serverAlive = true;
    events.clear();
    finish(scans->onLifecycleChange(AppLifecycle::foreground));
    EXPECT_EQ(events, (QStringList{"network refreshed", "server checked on 41283"}));
    // With a living server no restart takes place, so mDNS, stopped in the background, is started
    // here.
    EXPECT_EQ(mdns->calls, (QStringList{"advertise 41283", "browse"}));
}
