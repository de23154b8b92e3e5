// The mDNS service over a fake DNS-SD facility, with the real nearby-devices notifier on a fake
// timeline and fake peers that answer hellos per address.

#include "discovery/mdns/mdns_service.h"
#include "discovery/mdns/service_instances.h"
#include "support/discovery_fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

const QString kOwn = QStringLiteral("00aa");
// Contains a letter, so the tests can pass it in upper case and expect the same peer.
const QString kPeer = QStringLiteral("b0b0");

// Stands in for the DNS-SD facility and lets a test play the daemon. Registrations and discoveries
// belong to whoever receives the unique_ptr; the backend keeps only plain pointers, which the
// objects enter on construction and remove on destruction. An empty `live` or a null `discovery`
// therefore means that the service has let go of its object. Both kinds write to the backend in
// their destructors, so the backend must outlive them.
class FakeBackend final : public MdnsBackend {
public:
    struct Registration final : MdnsRegistration {
        FakeBackend* backend;
        MdnsServiceInfo service;
        MdnsRegistrationEvents events;
        // A confirmation still queued when the registration goes is dropped with it, as the
        // daemon's callbacks end with the entry group.
        QObject context;
        Registration(FakeBackend* b, MdnsServiceInfo s, MdnsRegistrationEvents e)
            : backend(b), service(std::move(s)), events(std::move(e)) {
            backend->live.append(this);
        }
        ~Registration() override { backend->live.removeOne(this); }
        QString name() const override { return service.name; }
    };
    // Meant for one browse at a time: the destructor clears the backend's pointer without checking
    // which discovery it refers to.
    struct Discovery final : MdnsDiscovery {
        FakeBackend* backend;
        std::function<void(const MdnsBrowseEvent&)> onEvent;
        Discovery(FakeBackend* b, std::function<void(const MdnsBrowseEvent&)> e)
            : backend(b), onEvent(std::move(e)) {
            backend->discovery = this;
        }
        ~Discovery() override { backend->discovery = nullptr; }
        // Only records the request. No result follows by itself; a test delivers the resolved or
        // resolveFailed event when it wants one.
        void resolve(const MdnsServiceInfo& service) override { backend->resolves << service.name; }
    };

    // Confirms each registration from the event loop, unless `confirms` is off.
    std::unique_ptr<MdnsRegistration> registerService(const MdnsServiceInfo& service,
                                                      MdnsRegistrationEvents events) override {
        // Thrown before anything is added to `live`, so a failed start leaves no trace here. The
        // message is what the tests expect to find at the end of the service's log line.
        if (unreachable)
            throw MdnsError("Daemon not running");
        // The callback is read back from the registration because `events` has been moved into it.
        // The confirmation is queued, so it cannot run before the caller holds the returned
        // registration, and a test has to drain the events to see it.
        auto registration = std::make_unique<Registration>(this, service, std::move(events));
        if (confirms)
            QMetaObject::invokeMethod(
                &registration->context,
                [established = registration->events.established] { established(); },
                Qt::QueuedConnection);
        return registration;
    }
    std::unique_ptr<MdnsDiscovery>
    browse(const QString&, std::function<void(const MdnsBrowseEvent&)> onEvent) override {
        if (unreachable)
            throw MdnsError("Daemon not running");
        return std::make_unique<Discovery>(this, std::move(onEvent));
    }
    QString alternativeServiceName(const QString& name) const override { return name + " #2"; }

    // Both switches are read on each call, so a test can change them between two starts.
    bool unreachable = false;
    bool confirms = true;
    // In order of creation. Tests take live[0] as the current registration, after checking that
    // the list holds exactly one.
    QList<Registration*> live;
    Discovery* discovery = nullptr;
    QStringList resolves;
};

// Also used for found, lost and failed events, with no addresses, no TXT pairs and port 0, so that
// the name is all such an event tells the service.
MdnsServiceInfo resolved(const QString& name, QStringList addresses,
                         QList<std::pair<QString, QString>> txt, int port = 41283) {
    return MdnsServiceInfo{name, kMdnsServiceType, std::move(addresses), port, std::move(txt)};
}

QList<std::pair<QString, QString>> peerTxt(const QString& fingerprint = kPeer) {
    return {{"v", "G10"}, {"fp", fingerprint}};
}

// Counts the requested heartbeat ticks without doing any work, so a test can see that a check was
// asked for without hellos or probes getting mixed into its call lists.
struct CountingTick final : HeartbeatTick {
    int ticks = 0;
    void runHeartbeatTick(NearbyDevicesNotifier&) override { ++ticks; }
};

class MdnsServiceTest : public ::testing::Test {
protected:
    // Settings, local addresses and the notifier are handed over as callables, so a test may
    // change `settings` or `localIps` after construction and the service sees the new value at its
    // next read. The callables capture the fixture, which must outlive the service.
    MdnsServiceTest() {
        NearbyDevicesNotifier::Dependencies nearbyDeps;
        nearbyDeps.clock = std::make_shared<test::TimelineClock>(timeline);
        nearbyDeps.timers = timeline.timerFactory();
        nearbyDeps.probe = peers;
        nearbyDeps.hello = peers;
        nearbyDeps.heartbeat = tick;
        nearbyDeps.networkLog = &log;
        nearby = std::make_unique<NearbyDevicesNotifier>(nearbyDeps);
        MdnsService::Dependencies deps;
        deps.backend = backend;
        deps.settings = [this] { return settings; };
        deps.ownFingerprint = [] { return kOwn; };
        deps.localIps = [this] { return localIps; };
        deps.nearby = [this] { return nearby.get(); };
        deps.networkLog = &log;
        service = std::make_unique<MdnsService>(deps);
    }
    // The service goes first, and the events it leaves queued are run while the notifier, the log
    // and the backend are still there.
    ~MdnsServiceTest() override {
        service.reset();
        drainEvents();
    }
    // The notifier writes to the same log under other tags, such as [TCP], so only the lines with
    // the mDNS tag are kept, in their order.
    QStringList mdnsLines() const {
        QStringList out;
        for (const auto& entry : log.state())
            if (entry.log.startsWith("[mDNS]"))
                out << entry.log;
        return out;
    }
    void browse() {
        runTask(service->startBrowsing());
        ASSERT_NE(backend->discovery, nullptr);
        // Drops what the start has logged, so a test can compare the whole list with the lines its
        // own events cause.
        log.clear();
    }
    // Needs a running browse, since the callback is taken from the current discovery. Draining
    // lets the hellos and their follow-up finish, unless the peers hold their answers.
    void deliver(MdnsBrowseEvent::Kind kind, const MdnsServiceInfo& info) {
        backend->discovery->onEvent(MdnsBrowseEvent{kind, info});
        drainEvents();
    }

    // The notifier and the service are declared last and so destroyed before the log that both
    // hold by plain pointer.
    FakeTimeline timeline;
    std::shared_ptr<FakePeers> peers = std::make_shared<FakePeers>();
    std::shared_ptr<CountingTick> tick = std::make_shared<CountingTick>();
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    NetworkLogNotifier log;
    SettingsState settings;
    QList<QString> localIps{"192.168.1.5"};
    std::unique_ptr<NearbyDevicesNotifier> nearby;
    std::unique_ptr<MdnsService> service;
};

} // namespace

TEST_F(MdnsServiceTest, AdvertisesTheAliasOrTheTitleWithVersionFingerprintAndAddresses) {
    // An alias of nothing but spaces falls back to the title, while any other alias is sent as it
    // stands: " Bob " keeps its outer spaces.
    const std::vector<std::pair<QString, QString>> names{{"   ", "Glanceport"}, {" Bob ", " Bob "}};
    for (const auto& [alias, advertised] : names) {
        settings.deviceName = alias;
        log.clear();
        runTask(service->startAdvertising(41283));
        runTask(service->startAdvertising(41283)); // a second start keeps the first
        drainEvents();
        ASSERT_EQ(backend->live.size(), 1);
        // Refers into the live registration and is valid only until stopAdvertising() destroys it.
        const MdnsServiceInfo& sent = backend->live[0]->service;
        EXPECT_EQ(sent.name, advertised);
        EXPECT_EQ(sent.type, "_corvane-glancept._tcp");
        EXPECT_EQ(sent.port, 41283);
        // The lists are compared in order, so the sequence v, fp, ip4 is part of what is checked.
        // The address is the fixture's single local one.
        EXPECT_EQ(sent.txt, (QList<std::pair<QString, QString>>{
                                {"v", "G10"}, {"fp", kOwn}, {"ip4", "192.168.1.5"}}));
        runTask(service->stopAdvertising());
        EXPECT_TRUE(backend->live.isEmpty());
        // Two starts give one "Advertising" line, which confirms that the second start did not
        // register again.
        EXPECT_EQ(mdnsLines(), (QStringList{"[mDNS] Advertising \"" + advertised +
                                                "\" on _corvane-glancept._tcp port 41283",
                                            "[mDNS] Stopped advertising \"" + advertised + "\""}));
    }
}

TEST_F(MdnsServiceTest, AdvertisedOnlyOnceConfirmedAndAFailureIsLoggedAndTriedAgainLater) {
    settings.deviceName = "Bob";
    backend->confirms = false;
    runTask(service->startAdvertising(41283));
    drainEvents();
    ASSERT_EQ(backend->live.size(), 1);
    // The registration exists but was not confirmed, so nothing may claim yet that the device is
    // advertised.
    EXPECT_TRUE(mdnsLines().isEmpty()) << mdnsLines().join('\n').toStdString();

    // Copied out because the failure makes the service drop the registration that owns the
    // callback; the copy stays valid while it runs.
    const auto failed = backend->live[0]->events.failed;
    failed("Invalid service name");
    drainEvents();
    EXPECT_TRUE(backend->live.isEmpty());
    EXPECT_FALSE(service->isAdvertising());
    EXPECT_EQ(mdnsLines(), QStringList{"[mDNS] Advertise failed: Invalid service name"});

    // The next restart of discovery stops and starts the advertisement: it is tried again.
    backend->confirms = true;
    log.clear();
    runTask(service->stopAdvertising());
    runTask(service->startAdvertising(41283));
    drainEvents();
    EXPECT_TRUE(service->isAdvertising());
    // Only the new advertisement is logged. Stopping after a failure writes no "Stopped" line,
    // since nothing was being advertised.
    EXPECT_EQ(mdnsLines(),
              QStringList{"[mDNS] Advertising \"Bob\" on _corvane-glancept._tcp port 41283"});
}

TEST_F(MdnsServiceTest, TheServiceNameIsCutAt63BytesOfUtf8BetweenCharacters) {
    const QString cjk = QString(22, QChar(0x4E2D));                             // 3 bytes each
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"); // 8 bytes
    const QString accent = QString::fromUtf8("e\xCC\x81"); // e and a combining mark
    // The limit counts bytes, and a character seen as one must stay whole. 22 CJK characters take
    // 66 bytes and 21 take 63; with the "a" in front, 20 give 61 and 21 would give 64. The flag is
    // two code points of 4 bytes: after 58 letters the first would still fit at 62, but half a
    // flag is not a character. Likewise 61 letters and the "e" make 62, yet its mark needs 2 more,
    // so the "e" goes as well.
    struct Row {
        const char* name;
        QString alias;
        QString advertised;
    } rows[] = {
        {"22 CJK characters: 21 fit", cjk, cjk.left(21)},
        {"one ASCII letter more: 20 fit", "a" + cjk, "a" + cjk.left(20)},
        {"63 ASCII letters fit", QString(63, 'x'), QString(63, 'x')},
        {"64 do not", QString(64, 'x'), QString(63, 'x')},
        {"a flag is not split", QString(58, 'x') + flag, QString(58, 'x')},
        {"nor a letter from its mark", QString(61, 'x') + accent, QString(61, 'x')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = MdnsService::serviceNameFor(row.alias);
        EXPECT_EQ(name, row.advertised);
        // Measured in UTF-8 bytes; size() of the QString itself would count UTF-16 units and let
        // the CJK rows pass at any cut.
        EXPECT_LE(name.toUtf8().size(), 63);
    }
}

TEST_F(MdnsServiceTest, TheIp4ValueStaysWithinOneTxtString) {
    QList<QString> fifteen; // each "192.168.100.1xx": 15 characters
    for (int i = 0; i < 20; ++i)
        fifteen << QStringLiteral("192.168.100.%1").arg(100 + i);
    // Four addresses of 15 characters and three commas: 4 * 15 + 3 = 63.
    EXPECT_EQ(MdnsService::buildIp4TxtValue(fifteen.mid(0, 4))->size(), 63);
    const auto twenty = MdnsService::buildIp4TxtValue(fifteen);
    ASSERT_TRUE(twenty);
    // A TXT string holds at most 255 bytes, key included. Fifteen addresses take 15 * 15 + 14 =
    // 239, or 243 with "ip4=". A sixteenth would bring the value to exactly 255 and leave no room
    // for the key, so the list ends at a whole address before it.
    EXPECT_EQ(twenty->size(), 239);
    EXPECT_EQ(twenty->split(',').size(), 15);
    // Shortened and hexadecimal forms are dropped, although lenient parsers read them as
    // addresses; only four plain decimal parts count.
    EXPECT_EQ(MdnsService::buildIp4TxtValue({"10.1", "0x0a.0.0.1", "10.0.0.1"}), "10.0.0.1");
    // Without an address there is no value at all rather than an empty one, and txtRecord() then
    // leaves the ip4 pair out.
    EXPECT_FALSE(MdnsService::buildIp4TxtValue({}));
    EXPECT_EQ(MdnsService::txtRecord(kOwn, {}),
              (QList<std::pair<QString, QString>>{{"v", "G10"}, {"fp", kOwn}}));
}

TEST_F(MdnsServiceTest, AnUnreachableFacilityFailsBothStartsAndALaterStartTriesAgain) {
    backend->unreachable = true;
    runTask(service->startAdvertising(41283));
    runTask(service->startBrowsing());
    // The backend's exception must not leave the service half started: a start while running keeps
    // the first, so a state stuck at "advertising" would block the retry below.
    EXPECT_FALSE(service->isAdvertising());
    EXPECT_FALSE(service->isBrowsing());
    EXPECT_EQ(mdnsLines(), (QStringList{"[mDNS] Advertise failed: Daemon not running",
                                        "[mDNS] Browse failed: Daemon not running"}));
    backend->unreachable = false;
    runTask(service->startAdvertising(41283));
    runTask(service->startBrowsing());
    EXPECT_TRUE(service->isAdvertising());
    EXPECT_TRUE(service->isBrowsing());
}

TEST_F(MdnsServiceTest, ANameConflictAdvertisesAgainUnderTheAlternativeName) {
    settings.deviceName = "Bob";
    runTask(service->startAdvertising(5000));
    ASSERT_EQ(backend->live.size(), 1);
    drainEvents();
    // Copied because the conflict replaces the registration that owns it. The copy then serves as
    // a late callback from the withdrawn registration.
    const auto conflict = backend->live[0]->events.nameConflict;
    conflict();
    drainEvents();
    // Still one: the registration under the old name is withdrawn when the one under the
    // alternative name takes its place.
    ASSERT_EQ(backend->live.size(), 1);
    EXPECT_EQ(backend->live[0]->service.name, "Bob #2");
    EXPECT_EQ(backend->live[0]->service.port, 5000);
    conflict(); // the withdrawn registration's conflict changes nothing
    drainEvents();
    EXPECT_EQ(backend->live[0]->service.name, "Bob #2");
    EXPECT_EQ(mdnsLines(),
              (QStringList{"[mDNS] Advertising \"Bob\" on _corvane-glancept._tcp port 5000",
                           "[mDNS] Advertise name already exists: Bob",
                           "[mDNS] Advertising \"Bob #2\" on _corvane-glancept._tcp port 5000"}));
}

TEST_F(MdnsServiceTest, AFoundServiceIsResolvedOnceAndAResolveFailureIsLogged) {
    browse();
    // Nothing but a name, so the service has to ask for the rest. Y below already brings its
    // address and is not resolved again.
    deliver(MdnsBrowseEvent::Kind::found, resolved("X", {}, {}, 0));
    deliver(MdnsBrowseEvent::Kind::found, resolved("Y", {"192.168.1.9"}, peerTxt()));
    EXPECT_EQ(backend->resolves, QStringList{"X"});
    deliver(MdnsBrowseEvent::Kind::resolveFailed, resolved("X", {}, {}, 0));
    EXPECT_EQ(mdnsLines(), QStringList{"[mDNS] Resolve failed for X"});
}

TEST_F(MdnsServiceTest, OnlyPeersOfThisProtocolThatAreNotThisDeviceAreVerified) {
    struct Case {
        const char* what;
        QList<std::pair<QString, QString>> txt;
        bool verified;
    };
    // Only a version of another protocol or this device's own fingerprint rules a service out. A
    // missing or empty version is let through, a missing fingerprint too, and G12 passes where H10
    // does not, so the exact number need not match.
    const std::vector<Case> cases{
        {"own fingerprint", {{"v", "G10"}, {"fp", kOwn}}, false},
        {"other protocol", {{"v", "H10"}, {"fp", kPeer}}, false},
        {"no version", {{"fp", kPeer}}, true},
        {"empty version", {{"v", ""}, {"fp", kPeer}}, true},
        {"no fingerprint", {{"v", "G12"}}, true},
    };
    browse();
    for (const auto& c : cases) {
        peers->helloCalls.clear();
        deliver(MdnsBrowseEvent::Kind::resolved, resolved(c.what, {"192.168.1.9"}, c.txt));
        // No answers are set up, so this counts the attempts alone; whether a hello succeeds plays
        // no part here.
        EXPECT_EQ(peers->helloCalls.size(), c.verified ? 1 : 0) << c.what;
        timeline.advance(std::chrono::seconds(6)); // past the reuse of the last hello
    }
}

TEST_F(MdnsServiceTest, TwoResolvedEventsOfOnePeerGiveOneVerification) {
    peers->answers.insert("192.168.1.9", peerDevice("192.168.1.9", kPeer, "X"));
    // Keeps the first verification open while the second event arrives. The fingerprint in upper
    // case there must still be taken as the same peer.
    peers->holdAll = true;
    browse();
    deliver(MdnsBrowseEvent::Kind::resolved, resolved("X", {"192.168.1.9"}, peerTxt()));
    deliver(MdnsBrowseEvent::Kind::resolved, resolved("X", {"192.168.1.9"}, peerTxt("B0B0")));
    peers->release();
    drainEvents();
    EXPECT_EQ(peers->helloCalls, QStringList{"192.168.1.9:41283"});
    EXPECT_EQ(mdnsLines(), QStringList{"[mDNS] Verified X at 192.168.1.9:41283"});
    EXPECT_EQ(service->knownEndpoints().value("X"), (MdnsEndpoint{"192.168.1.9", 41283, kPeer}));
    const HeartbeatRecord* record = nearby->heartbeatRecord(kPeer);
    ASSERT_NE(record, nullptr);
    // A verification through mDNS also leaves its mark in the notifier's heartbeat record of that
    // device.
    EXPECT_TRUE(record->lastMdnsSeen);
}

TEST_F(MdnsServiceTest, ADeviceListedAtACandidateIsTakenWithoutAHello) {
    // The device is already listed at the address and port that the event will carry, so the
    // fingerprint from the TXT pairs, compared without regard to case, is enough to accept it.
    nearby->registerNearbyDevice(peerDevice("192.168.1.9", kPeer, "X"));
    browse();
    deliver(MdnsBrowseEvent::Kind::resolved,
            resolved("X", {"192.168.1.9"}, peerTxt(kPeer.toUpper())));
    EXPECT_TRUE(peers->helloCalls.isEmpty());
    EXPECT_EQ(mdnsLines(), QStringList{"[mDNS] Using known endpoint X at 192.168.1.9:41283"});
}

TEST_F(MdnsServiceTest, AnUnansweredServiceNamesItsCandidatesAndAReportedPortIsNoted) {
    Device elsewhere = peerDevice("192.168.1.9", kPeer, "X");
    // The peer answers at the advertised port but names another one. The reported port wins: the
    // "Verified" line shows 5001.
    elsewhere.port = 5001;
    peers->answers.insert("192.168.1.9", elsewhere);
    browse();
    deliver(MdnsBrowseEvent::Kind::resolved,
            resolved("X", {"192.168.1.9"},
                     peerTxt() + QList<std::pair<QString, QString>>{{"ip4", "10.0.0.3"}}));
    EXPECT_EQ(peers->helloCalls, (QStringList{"192.168.1.9:41283"}));
    EXPECT_EQ(mdnsLines(), (QStringList{"[mDNS] X advertised port 41283, but reported 5001",
                                        "[mDNS] Verified X at 192.168.1.9:5001"}));
    log.clear();
    // No answer is set up for this address, and the different fingerprint keeps the service from
    // being taken for the peer verified above.
    deliver(MdnsBrowseEvent::Kind::resolved, resolved("Y", {"192.168.1.7"}, peerTxt("cafe")));
    EXPECT_EQ(mdnsLines(),
              QStringList{"[mDNS] Could not verify any endpoint for Y in 192.168.1.7"});
}

TEST_F(MdnsServiceTest, ABrowseStoppedDuringAHelloRecordsNothing) {
    peers->answers.insert("192.168.1.9", peerDevice("192.168.1.9", kPeer, "X"));
    peers->holdAll = true;
    browse();
    deliver(MdnsBrowseEvent::Kind::resolved, resolved("X", {"192.168.1.9"}, peerTxt()));
    // Makes sure that a hello is really waiting when the browse stops; otherwise the test would
    // pass without covering that case.
    ASSERT_EQ(peers->pending.size(), 1);
    runTask(service->stopBrowsing());
    peers->release();
    drainEvents();
    // The answer arrives after its browse has ended and must not enter the endpoints, which a
    // later browse would take for its own.
    EXPECT_TRUE(service->knownEndpoints().isEmpty());
    EXPECT_EQ(mdnsLines(), QStringList{"[mDNS] Stopped browsing _corvane-glancept._tcp"});
    const HeartbeatRecord* record = nearby->heartbeatRecord(kPeer);
    // The notifier may or may not keep a record for the peer; what matters is that none carries an
    // mDNS sighting.
    EXPECT_TRUE(!record || !record->lastMdnsSeen);
}

TEST_F(MdnsServiceTest, StoppingAnIdleBrowseOpensAGenerationSilently) {
    const quint64 before = service->browseGeneration();
    runTask(service->stopBrowsing());
    // The number grows even when no browse was running, so work tied to an earlier generation can
    // be told apart after any stop.
    EXPECT_EQ(service->browseGeneration(), before + 1);
    EXPECT_TRUE(mdnsLines().isEmpty());
}

TEST_F(MdnsServiceTest, OnlyALostServiceOfThisBrowseThatWasVerifiedIsChecked) {
    peers->answers.insert("192.168.1.9", peerDevice("192.168.1.9", kPeer, "X"));
    browse();
    // Copied before the browse stops, since its discovery is destroyed then. It later plays an
    // event that arrives late from the earlier browse.
    const auto earlier = backend->discovery->onEvent;
    deliver(MdnsBrowseEvent::Kind::lost, resolved("Never verified", {}, {}, 0));
    EXPECT_TRUE(mdnsLines().isEmpty());

    // A new browse verifies X; the lost event of the earlier browse does not touch it.
    runTask(service->stopBrowsing());
    runTask(service->startBrowsing());
    deliver(MdnsBrowseEvent::Kind::resolved, resolved("X", {"192.168.1.9"}, peerTxt()));
    ASSERT_TRUE(service->knownEndpoints().contains("X"));
    log.clear();
    // Taken as a baseline, because the steps before may have caused ticks of their own.
    const int ticks = tick->ticks;
    // Called directly, as deliver() would go through the current discovery and make the event look
    // like one of the new browse.
    earlier(MdnsBrowseEvent{MdnsBrowseEvent::Kind::lost, resolved("X", {}, {}, 0)});
    EXPECT_TRUE(service->knownEndpoints().contains("X"));
    EXPECT_EQ(tick->ticks, ticks);

    // The event carries no address. The one in the log line comes from the endpoint recorded when
    // X was verified, which is why a service never verified has nothing to report.
    deliver(MdnsBrowseEvent::Kind::lost, resolved("X", {}, {}, 0));
    EXPECT_EQ(mdnsLines(), QStringList{"[mDNS] Lost X at 192.168.1.9"});
    EXPECT_EQ(tick->ticks, ticks + 1) << "the device is checked at once";
    EXPECT_TRUE(nearby->suspectFingerprints().contains(kPeer));
    // The loss clears the sighting that the verification had set, so mDNS no longer speaks for the
    // device.
    EXPECT_FALSE(nearby->heartbeatRecord(kPeer)->lastMdnsSeen);
}

TEST(MdnsCandidates, AreScoredByLastKnownAddressSubnetAndRange) {
    const QList<QString> local{"192.168.1.5", "10.0.0.7"};
    const std::optional<QString> last = QStringLiteral("10.0.0.9");
    const std::vector<std::pair<QString, int>> scores{
        {"10.0.0.9", 1000},   {"192.168.1.40", 900}, {"10.0.5.5", 699}, {"172.20.1.1", 300},
        {"169.254.3.3", 100}, {"8.8.8.8", 0},        {"10.1", 0},       {"192.168.001.40", 0},
    };
    for (const auto& [address, score] : scores)
        EXPECT_EQ(MdnsService::scoreCandidate(address, local, last), score)
            << address.toStdString();
    // The unusable entry still takes up a position, so the matching address is the second and
    // scores 900 - 1 = 899.
    EXPECT_EQ(MdnsService::scoreCandidate("192.168.1.40", {"bad", "192.168.1.5"}, {}), 899);
}

TEST_F(MdnsServiceTest, CandidatesComeBestFirstAndTxtAddressesOnlyWhenTheyCannotMisdirect) {
    localIps = {"192.168.1.5", "10.0.0.7"};
    nearby->registerNearbyDevice(peerDevice("10.0.0.9", kPeer));
    struct Case {
        const char* what;
        QStringList addresses;
        std::optional<QString> ip4;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"the scoring example",
         {"169.254.3.3", "192.168.1.40", "10.0.0.9", "172.20.1.1", "8.8.8.8"},
         std::nullopt,
         {"10.0.0.9", "192.168.1.40", "172.20.1.1", "169.254.3.3", "8.8.8.8"}},
        {"a repeated piece", {"192.168.1.40"}, "192.168.1.40, 192.168.1.40", {"192.168.1.40"}},
        {"public and malformed pieces",
         {"192.168.1.40"},
         "8.8.8.8,10.1,0x0a000001,012.0.0.1, 169.254.9.9",
         {"192.168.1.40", "169.254.9.9"}},
        {"a public piece the resolve confirms", {"8.8.8.8"}, "8.8.8.8", {"8.8.8.8"}},
        {"nothing usable", {"fe80::1"}, "10.1", {}},
    };
    for (const auto& c : cases) {
        QList<std::pair<QString, QString>> txt = peerTxt();
        if (c.ip4)
            txt.append({"ip4", *c.ip4});
        EXPECT_EQ(service->candidateAddresses(resolved("X", c.addresses, txt), kPeer), c.expected)
            << c.what;
    }
}

TEST(ServiceInstances, ANameIsNewWithItsFirstInstanceAndGoneWithItsLast) {
    ServiceInstances instances;
    // Two instances of one name that differ in their first field only, which is enough to count as
    // separate.
    const ServiceInstance eth{2, 0, "local"}, wifi{3, 0, "local"};
    EXPECT_TRUE(instances.add("X", eth));
    EXPECT_FALSE(instances.add("X", wifi));
    // The repeat must not be counted: a single removal of wifi below has to be enough to make the
    // name disappear.
    EXPECT_FALSE(instances.add("X", wifi)) << "a repeated report";
    EXPECT_FALSE(instances.remove("X", eth));
    // With eth gone, the lookup moves on to the instance that remains.
    EXPECT_EQ(instances.first("X"), wifi);
    EXPECT_FALSE(instances.remove("X", eth)) << "already gone";
    EXPECT_TRUE(instances.remove("X", wifi));
    EXPECT_FALSE(instances.first("X"));
    // A name that was never added gives false as well, so a caller does not announce the loss of
    // something it never reported.
    EXPECT_FALSE(instances.remove("Y", eth));
}
