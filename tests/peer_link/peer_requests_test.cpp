// The info and pair requests against a local TLS server playing the peer.

#include "discovery/nearby/nearby_devices_notifier.h"
#include "peer_link/requests/device_probe_service.h"
#include "peer_link/requests/send_notifier.h"
#include "support/fake_timeline.h"
#include "support/peer_request_fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;
using test::FakeStore;
using test::FakeUi;
using test::TlsTestServer;

namespace {

// The static makes the identity once per process. Later calls return the same certificate, so
// fingerprints taken at different moments of a test can be compared.
const test::TestIdentity& ownIdentity() {
    static const auto id = test::makeTestIdentity("own");
    return id;
}
const test::TestIdentity& peerIdentity() {
    static const auto id = test::makeTestIdentity("peer");
    return id;
}
// Has the length and alphabet of a fingerprint but belongs to neither identity above, so it serves
// as the wrong device in the mismatch cases.
const QString kOther = QString(40, QLatin1Char('b'));

// The description a peer returns for itself. The port is a claim and is independent of the port
// the test server listens on, which lets a test tell whether a result took the claimed 41283 or
// the probed port.
QByteArray describeAs(const QString& fingerprint, int port = 41283) {
    return QByteArray::fromStdString(Json{
        {"alias", "Desk"},
        {"deviceModel", "macOS"},
        {"deviceType", "mac"},
        {"fingerprint", fingerprint.toStdString()},
        {"port", port},
        {"version", "G10"},
        {"monitorCount", 2}}.dump());
}

// Two ports of this machine where no peer answers: nothing listens on `refused` any more (its
// listener was just closed), and `silent` accepts connections but never answers.
struct DeadEnds {
    // The port has to be read before close(), because a QTcpServer that no longer listens reports
    // port 0. After the close a connection to it is refused.
    DeadEnds() {
        QTcpServer closed;
        if (closed.listen(QHostAddress::LocalHost))
            refused = closed.serverPort();
        closed.close();
        silent.listen(QHostAddress::LocalHost);
    }
    // A failed listen() throws nothing, so tests assert this first. With refused left at 0, the
    // refused case would not be about a closed port at all.
    bool ready() const { return refused != 0 && silent.isListening(); }
    int silentPort() const { return silent.serverPort(); }

    int refused = 0;
    // No code takes connections from it or writes to them, so a client gets its TCP connection and
    // then waits in vain for the TLS handshake.
    QTcpServer silent;
};

// Runs the real probe and send notifier over real TLS to a server in this process, with only the
// store, the user interface and the registry's clock replaced. Members are destroyed in reverse
// order, so the order of declaration matters: send refers to nearby by plain pointer, and both log
// and serverPort are reached by the probe through this fixture.
class PeerRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        const auto identity =
            TlsIdentity::fromPem(ownIdentity().certificatePem, ownIdentity().privateKeyPem);
        // The probe's client gives up after 2 s, which keeps the time-out cases short. The port of
        // the own server is handed over as a function, so a test may set serverPort after the
        // probe exists and the next request sees it.
        probe = std::make_shared<DeviceProbeService>(DeviceProbeService::Dependencies{
            createHttpClient(2s, identity, registry, 2s, 2s), registry, ownIdentity().fingerprint,
            [this] { return serverPort; }, &log});
        NearbyDevicesNotifier::Dependencies nearbyDeps;
        nearbyDeps.probe = probe;
        nearbyDeps.favorites = store;
        nearby = std::make_unique<NearbyDevicesNotifier>(nearbyDeps);
        // With a limit of 30 days the HTTP client does not end a pairing in practice. The wait for
        // an approval is bounded by the notifier's own timer instead.
        sendDeps.longClient = createHttpClient(24h * 30, identity, registry);
        sendDeps.registry = registry;
        sendDeps.favorites = store;
        sendDeps.ownDevice = [] {
            Device own;
            own.ip = "10.0.0.1";
            own.port = 41283;
            own.fingerprint = ownIdentity().fingerprint;
            own.alias = "Me";
            own.deviceModel = "macOS";
            own.deviceType = DeviceType::mac;
            return own;
        };
        // Kept in a member rather than a local, so that a test can copy the whole set, change one
        // dependency and build a second notifier from it.
        sendDeps.nearby = nearby.get();
        sendDeps.ui = ui;
        sendDeps.networkLog = &log;
        send = std::make_unique<SendNotifier>(sendDeps);
    }
    // Describes the test server truthfully: its real port and the fingerprint of the certificate
    // it presents. Tests that need a mismatch change the copy.
    Device peer() const {
        Device d;
        d.ip = "127.0.0.1";
        d.port = server.port();
        d.fingerprint = peerIdentity().fingerprint;
        d.alias = "Desk";
        d.deviceType = DeviceType::mac;
        return d;
    }
    std::optional<Device> fetch(bool announce = false,
                                std::optional<QString> expected = std::nullopt) {
        return test::runTask(
            probe->fetchDeviceInfo(announce, "127.0.0.1", server.port(), expected));
    }
    QStringList logLines() const {
        QStringList out;
        for (const auto& e : log.state())
            out << e.log;
        return out;
    }
    // The lambda captures the status and the body by value because the server calls it after this
    // function has returned. A new call replaces the previous answer.
    void answer(int status, QByteArray body) {
        server.setHandler([status, body](const TlsTestServer::Request&) {
            return TlsTestServer::Reply{status, body};
        });
    }

    TlsTestServer server{peerIdentity()};
    // Stands still unless a test advances it, so what the registry remembers about an endpoint
    // lapses only at a chosen moment.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FingerprintRegistry> registry = std::make_shared<FingerprintRegistry>(clock);
    NetworkLogNotifier log;
    // Empty means that this device's own server is not running.
    std::optional<int> serverPort;
    std::shared_ptr<DeviceProbeService> probe;
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
    std::unique_ptr<NearbyDevicesNotifier> nearby;
    SendNotifier::Dependencies sendDeps;
    std::unique_ptr<SendNotifier> send;
};

} // namespace

TEST_F(PeerRequestsTest, DeviceInfoAnswersOnlyAPeerThatIsWhoItClaims) {
    const QString fp = peerIdentity().fingerprint;
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::optional<QString> expected;
        std::optional<int> devicePort; // none: no device
        QString logLine;
    };
    // Two different checks refuse a claim of kOther. With an expected device given, the claim is
    // compared with that and the line says "Device fingerprint mismatch"; without one, it is
    // compared with the certificate seen in the handshake and the line says "Certificate
    // fingerprint mismatch". Ports 0 and 70000 are no usable ports, so the device keeps the port
    // that was probed.
    const std::vector<Case> cases = {
        {"certificate not the expected one", 200, describeAs(kOther), kOther, std::nullopt, {}},
        {"proven", 200, describeAs(fp), std::nullopt, 41283, {}},
        {"upper-case claim", 200, describeAs(fp.toUpper()), fp, 41283, {}},
        {"port 0", 200, describeAs(fp, 0), std::nullopt, server.port(), {}},
        {"port 70000", 200, describeAs(fp, 70000), std::nullopt, server.port(), {}},
        {"claims another certificate", 200, describeAs(kOther), std::nullopt, std::nullopt,
         "[TCP] Certificate fingerprint mismatch from 127.0.0.1: expected DTO " + kOther +
             ", observed TLS " + fp},
        {"not the expected device", 200, describeAs(kOther), fp, std::nullopt,
         "[TCP] Device fingerprint mismatch from 127.0.0.1: expected " + fp + ", got " + kOther},
        {"self-discovered",
         412,
         R"({"message":"Self-discovered"})",
         std::nullopt,
         std::nullopt,
         {}},
        {"not a description", 200, "[1]", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        clock->advance(121s); // expectations of one endpoint are shared until they lapse
        log.clear();
        answer(c.status, c.body);
        const auto device = fetch(false, c.expected);
        EXPECT_EQ(device.has_value(), c.devicePort.has_value()) << c.name;
        if (device) {
            EXPECT_EQ(device->port, *c.devicePort) << c.name;
            // The result carries the lower-case form, also for the case whose answer spelled the
            // fingerprint in upper case.
            EXPECT_EQ(device->fingerprint, fp) << c.name;
            EXPECT_EQ(device->ip, "127.0.0.1");
            EXPECT_EQ(device->monitorCount, 2);
        }
        // The whole list is compared, so a case without a line of its own proves that the probe
        // stayed silent.
        EXPECT_EQ(logLines(), c.logLine.isEmpty() ? QStringList() : QStringList{c.logLine})
            << c.name;
    }
}

TEST_F(PeerRequestsTest, ALookUpThatFailsLogsItsCause) {
    // A listener that never answers holds the request until the 2 s time-out.
    const DeadEnds ends;
    ASSERT_TRUE(ends.ready());
    // This device's own server, reached by its own address.
    TlsTestServer self(ownIdentity());
    // This server presents the certificate of the own identity, so a look-up that reaches it finds
    // this very device.
    ASSERT_TRUE(self.listen());
    self.setHandler([](const TlsTestServer::Request&) {
        return TlsTestServer::Reply{200, describeAs(ownIdentity().fingerprint)};
    });
    struct Case {
        const char* name;
        int port;
        int status;
        QByteArray body;
        QString cause; // the start of the cause
    };
    const std::vector<Case> cases = {
        {"refused", ends.refused, 200, {}, "refused or unreachable"},
        {"timed out", ends.silentPort(), 200, {}, "timed out"},
        {"not an instance: status", server.port(), 404, "no such route", "not an instance ([404]"},
        {"not an instance: body", server.port(), 200, "[1]", "not an instance"},
        {"own address", self.port(), 200, {}, "this is this device's own address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Sets the answer of the main server only. The cases that go to another port ignore it,
        // which is why their status and body do not matter.
        answer(c.status, c.body);
        const auto device = test::runTask(probe->lookUpDevice("127.0.0.1", c.port));
        EXPECT_FALSE(device);
        const QString prefix =
            "[TCP] Look-up of 127.0.0.1:" + QString::number(c.port) + " failed: " + c.cause;
        // Has to stop the test when it fails, since the next line reads the first element.
        ASSERT_EQ(logLines().size(), 1) << logLines().join('\n').toStdString();
        EXPECT_TRUE(logLines()[0].startsWith(prefix)) << logLines()[0].toStdString();
    }
    // A look-up that finds a peer logs nothing.
    log.clear();
    answer(200, describeAs(peerIdentity().fingerprint));
    EXPECT_TRUE(test::runTask(probe->lookUpDevice("127.0.0.1", server.port())));
    EXPECT_TRUE(logLines().isEmpty());
}

// The remembered outcome belongs to one address and port and is replaced by the next hello there.
// Only silence counts as a time-out: a refusal and a 403 are both answers of a kind.
TEST_F(PeerRequestsTest, AHelloRemembersWhetherItTimedOutUntilTheNextOne) {
    // A refused connection says nobody is there; a silent listener may be a busy peer.
    DeadEnds ends;
    ASSERT_TRUE(ends.ready());
    // Saved now because the listener is closed further down, after which silentPort() would return
    // 0.
    const int silentPort = ends.silentPort();
    answer(403, R"({"message":"no"})");
    struct Case {
        const char* name;
        int port;
        bool timedOut;
    };
    const std::vector<Case> cases = {{"refused", ends.refused, false},
                                     {"timed out", silentPort, true},
                                     {"answered with an error", int(server.port()), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(test::runTask(probe->postHello(std::nullopt, "127.0.0.1", c.port)));
        EXPECT_EQ(probe->lastHelloTimedOut("127.0.0.1", c.port), c.timedOut);
    }
    EXPECT_FALSE(probe->lastHelloTimedOut("127.0.0.2", silentPort)); // another endpoint
    ends.silent.close(); // the next hello there is refused and forgets the time-out
    EXPECT_FALSE(test::runTask(probe->postHello(std::nullopt, "127.0.0.1", silentPort)));
    EXPECT_FALSE(probe->lastHelloTimedOut("127.0.0.1", silentPort));
}

TEST_F(PeerRequestsTest, DeviceInfoComparesWithTheCertificateOfItsOwnAnswer) {
    answer(200, describeAs(peerIdentity().fingerprint));
    // This first fetch opens the connection and makes the one handshake of the test.
    ASSERT_TRUE(fetch());
    // Handshakes with 256 other endpoints replace every observation meanwhile.
    for (int i = 0; i < 256; ++i)
        registry->acceptCertificate(kOther, "10.0.9.9", 1000 + i);
    // Confirms that the shared record of the certificate is gone. The check that follows can
    // therefore rest only on what is known about the connection that carried the answer.
    ASSERT_FALSE(registry->observedFingerprint("127.0.0.1", server.port()));
    // The kept-alive connection makes no new handshake; the claim is still checked.
    answer(200, describeAs(kOther));
    EXPECT_FALSE(fetch());
    // A single connection proves that the second fetch reused the first one. With a new handshake
    // the registry would have been filled again and the test would show nothing.
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(logLines().size(), 1);
}

TEST_F(PeerRequestsTest, AnnouncingSendsThePortOnlyWhileTheServerRuns) {
    answer(200, describeAs(peerIdentity().fingerprint));
    fetch(true);
    // The probe was built while this was empty. The second request carrying port=41283 shows that
    // the value is looked up per request.
    serverPort = 41283;
    fetch(true);
    // The server port is still set here, yet the third target has neither parameter: the port
    // travels only with an announcement.
    fetch(false);
    ASSERT_EQ(server.requests().size(), 3);
    const QString prefix = "/corvane/remote/info?deviceId=" + ownIdentity().fingerprint;
    EXPECT_EQ(server.requests()[0].target, prefix + "&announce=true");
    EXPECT_EQ(server.requests()[1].target, prefix + "&announce=true&port=41283");
    EXPECT_EQ(server.requests()[2].target, prefix);
}

TEST_F(PeerRequestsTest, EachPairAnswerEndsInItsNotice) {
    const std::string fp = peerIdentity().fingerprint.toStdString();
    const QByteArray valid = QByteArray::fromStdString(Json{
        {"info", Json::parse(describeAs(peerIdentity().fingerprint).toStdString())},
        {"pairId", "p1"}}.dump());
    // Well formed, but it describes a device with another fingerprint. The user gets the same
    // notice as for an unreadable body; the difference appears only in the log, as the mismatch
    // line checked at the end.
    const QByteArray wrongPeer = QByteArray::fromStdString(
        Json{{"info", Json::parse(describeAs(kOther).toStdString())}, {"pairId", "p1"}}.dump());
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString notice;
        bool saved;
    };
    // 403, 409 and 429 have wordings of their own, and 429 is an information rather than an error
    // because the peer is still deciding. Another error shows its status and message, and 201 is
    // no success: only a 200 with a valid body pairs. The paired case must stay last, since the
    // checks after the loop read its record and its request.
    const std::vector<Case> cases = {
        {"declined", 403, R"({"message":"Pairing request declined"})",
         "error: Desk: Pairing request declined", false},
        {"busy", 409, R"({"message":"Blocked by another session"})",
         "error: Desk: Busy with another request", false},
        {"waiting", 429, R"({"message":"Too many requests"})", "info: Waiting for approval on Desk",
         false},
        {"not available", 404, R"({"message":"Not available"})", "error: Desk: [404] Not available",
         false},
        {"other success", 201, "{}", "error: Desk: Pairing failed with error #201", false},
        {"invalid", 200, "[]", "error: Desk: Pairing failed because the response was invalid",
         false},
        {"another peer", 200, wrongPeer,
         "error: Desk: Pairing failed because the response was invalid", false},
        {"paired", 200, valid, "info: Paired with Desk", true},
    };
    for (const auto& c : cases) {
        ui->shown.clear();
        store->stored.clear();
        answer(c.status, c.body);
        // The false skips the confirmation sheet, so the first entry shown is the notice that the
        // request was sent.
        test::runTask(send->sendPairRequest(peer(), false));
        EXPECT_EQ(ui->shown, QStringList({"info: Pairing request sent to Desk", c.notice}))
            << c.name;
        // Asserted because the code after the loop calls front() on this list, which must not be
        // empty.
        ASSERT_EQ(store->stored.size(), c.saved ? 1 : 0) << c.name;
    }
    // The paired record: its id went to the peer, the peer's id is its pairId.
    const FavoriteDevice& record = store->stored.front();
    EXPECT_EQ(record.pairId, "p1");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(record.id).hasMatch());
    // The two sides swap ids. The id made here for the new record is sent as pairId, and the "p1"
    // that came back is stored as the record's pairId.
    const Json sent = Json::parse(server.requests().back().body.toStdString());
    EXPECT_EQ(sent["pairId"], record.id.toStdString());
    EXPECT_EQ(sent["info"]["fingerprint"], ownIdentity().fingerprint.toStdString());
    EXPECT_EQ(sent["info"]["version"], "G10");
    EXPECT_EQ(server.requests().back().target, "/corvane/remote/pair");

    // The log is not cleared between the cases, so lines of several of them are found together
    // here.
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains("[TCP] Sending /PAIR to Desk, 127.0.0.1"));
    EXPECT_TRUE(
        lines.contains("[TCP] Error while pairing with Desk: [403] Pairing request declined"));
    EXPECT_TRUE(lines.contains("[TCP] Pairing response from Desk: 201"));
    EXPECT_TRUE(
        lines.contains(QString("[TCP] Pairing fingerprint mismatch from Desk: expected %1, got %2")
                           .arg(peerIdentity().fingerprint, kOther)));
}

TEST_F(PeerRequestsTest, APairRequestThatNobodyAnswersEndsAfter30Seconds) {
    test::FakeTimeline timeline;
    // Only the timers differ from the fixture's set. The limit thus runs on the fake timeline
    // while the request itself goes over the real network.
    SendNotifier::Dependencies deps = sendDeps;
    deps.timers = timeline.timerFactory();
    SendNotifier limited(deps);
    server.setHandler([](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    bool done = false;
    // The request has to stay open while the test moves the time, so it is started without waiting
    // and reports its end through a flag. The lambda has no captures: what the coroutine uses
    // comes in as parameters, which live in its frame. The notifier and the flag are references
    // and must outlast the task.
    auto run = [](SendNotifier& notifier, Device device, bool& finished) -> QCoro::Task<> {
        co_await notifier.sendPairRequest(device, false);
        finished = true;
    };
    auto task = run(limited, peer(), done);
    // The time may move only once the request has arrived. Otherwise the limit could run out
    // before the peer was ever asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 5000));
    timeline.advance(29s);
    // Real time for the event loop, so that an end that came too early would show up in the next
    // check.
    QTest::qWait(50);
    EXPECT_FALSE(done);
    timeline.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    // The user reads the same words as after a refusal. Only the log line tells that nobody
    // answered.
    EXPECT_EQ(ui->shown.last(), "error: Desk: Pairing request declined");
    EXPECT_TRUE(store->stored.empty());
    EXPECT_TRUE(logLines().contains("[TCP] No answer to pairing from Desk"));
}

TEST_F(PeerRequestsTest, RePairingKeepsTheEditedNameAndFlags) {
    FavoriteDevice earlier;
    earlier.id = "old";
    earlier.fingerprint = peerIdentity().fingerprint.toUpper(); // any letter case is the same
    earlier.alias = "Desk";
    earlier.editedAlias = "Office Mac";
    earlier.allowCapture = false;
    earlier.monitor = 1;
    store->stored = {earlier};
    answer(200, QByteArray::fromStdString(Json{
                    {"info", Json::parse(describeAs(peerIdentity().fingerprint).toStdString())},
                    {"pairId", "p2"}}.dump()));
    // The user confirms the sheet. It appears here because sendPairRequest is called without its
    // second argument.
    ui->sheetAnswer = true;
    test::runTask(send->sendPairRequest(peer()));
    // The sheet names the peer by the alias it gives itself, while the two notices use the name
    // the user gave the stored record.
    EXPECT_EQ(
        ui->shown,
        QStringList({"sheet: Pair with Desk? | As soon as your pairing request is approved, "
                     "you can capture screenshots remotely. | Send Pairing Request",
                     "info: Pairing request sent to Office Mac", "info: Paired with Office Mac"}));
    // Still one record: the new pairing replaced the old one, found by its fingerprint despite the
    // upper-case spelling. The new record has a new id and no chosen monitor, but keeps the edited
    // name and the capture flag.
    ASSERT_EQ(store->stored.size(), 1);
    EXPECT_EQ(store->stored[0].editedAlias, "Office Mac");
    EXPECT_FALSE(store->stored[0].allowCapture);
    EXPECT_FALSE(store->stored[0].monitor);
    EXPECT_NE(store->stored[0].id, "old");
}

TEST_F(PeerRequestsTest, ADismissedConfirmationSendsNothing) {
    // No value means that the sheet was closed without a choice. The sheet itself is then the one
    // thing shown, and neither a request nor a log line follows.
    ui->sheetAnswer = std::nullopt;
    test::runTask(send->sendPairRequest(peer()));
    EXPECT_EQ(ui->shown.size(), 1);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.state().isEmpty());
}

TEST_F(PeerRequestsTest, AnUnreachablePeerIsRecheckedAndShownOffline) {
    // The peer has to be listed first, or the empty list at the end would prove nothing.
    nearby->registerNearbyDevice(peer());
    server.close();
    log.clear();
    test::runTask(send->sendPairRequest(peer(), false));
    EXPECT_EQ(ui->shown,
              QStringList({"info: Pairing request sent to Desk", "error: Desk is offline"}));
    EXPECT_TRUE(nearby->state().devices.isEmpty());
}

TEST_F(PeerRequestsTest, APeerWithAnotherCertificateFailsWithoutRecheck) {
    Device impostor = peer();
    // The address is right and only the fingerprint is wrong, so the connection is given up over
    // the certificate. The server sees no request, and the notice speaks of the certificate
    // instead of calling the peer offline.
    impostor.fingerprint = kOther;
    test::runTask(send->sendPairRequest(impostor, false));
    ASSERT_EQ(ui->shown.size(), 2);
    EXPECT_TRUE(ui->shown[1].startsWith("error: Desk: Certificate of 127.0.0.1:"))
        << ui->shown[1].toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PeerRequestsTest, HelloPostsTheOwnDescriptionAndAnswersOnlyAProvenPeer) {
    const QString fp = peerIdentity().fingerprint;
    const QString endpoint = "127.0.0.1:" + QString::number(server.port());
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::optional<QString> expected;
        std::optional<int> devicePort; // none: no device
        QString lastLine;
    };
    // The expected fingerprint may be in upper case. Unlike the info request, a hello that fails
    // over the certificate or a status writes a "Failed /HELLO" line, of which only the start is
    // compared because the cause follows it.
    const std::vector<Case> cases = {
        {"proven", 200, describeAs(fp), fp.toUpper(), 41283, {}},
        {"port 70000 keeps the probed port",
         200,
         describeAs(fp, 70000),
         std::nullopt,
         server.port(),
         {}},
        {"certificate not the expected one", 200, describeAs(fp), kOther, std::nullopt,
         "[TCP] Failed /HELLO to " + endpoint + ": "},
        {"not the expected device", 200, describeAs(kOther), fp, std::nullopt,
         "[TCP] Device fingerprint mismatch from 127.0.0.1: expected " + fp + ", got " + kOther},
        {"claims another certificate", 200, describeAs(kOther), std::nullopt, std::nullopt,
         "[TCP] Certificate fingerprint mismatch from 127.0.0.1: expected DTO " + kOther +
             ", observed TLS " + fp},
        {"refused", 403, R"({"message":"no"})", std::nullopt, std::nullopt,
         "[TCP] Failed /HELLO to " + endpoint + ": "},
    };
    for (const auto& c : cases) {
        // Moves past the life of the previous case's expectation. The third case expects kOther at
        // this same endpoint, which would otherwise still hold for the cases after it.
        clock->advance(121s);
        log.clear();
        answer(c.status, c.body);
        const auto device = test::runTask(probe->postHello(c.expected, "127.0.0.1", server.port()));
        EXPECT_EQ(device.has_value(), c.devicePort.has_value()) << c.name;
        if (device) {
            EXPECT_EQ(device->port, *c.devicePort) << c.name;
            EXPECT_EQ(device->fingerprint, fp) << c.name;
        }
        // The first line announces the sending in every case. A case with an empty lastLine must
        // have logged nothing more.
        const QStringList lines = logLines();
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        EXPECT_EQ(lines.first(), "[TCP] Sending /HELLO to " + endpoint) << c.name;
        if (!c.lastLine.isEmpty())
            EXPECT_TRUE(lines.last().startsWith(c.lastLine))
                << c.name << ": " << lines.last().toStdString();
        else
            EXPECT_EQ(lines.size(), 1) << c.name;
    }
    ASSERT_FALSE(server.requests().isEmpty());
    // The first case succeeds, so the first recorded request is a complete hello whose form can be
    // checked.
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/corvane/remote/hello");
    EXPECT_NO_THROW(fromJson<RegisterDto>(Json::parse(request.body.toStdString())));
}

TEST_F(PeerRequestsTest, AnsweredHelloListsThePeerAndUpdatesItsStoredAddress) {
    NearbyDevicesNotifier::Dependencies deps;
    deps.probe = probe;
    // The same object serves both the info requests and the hellos.
    deps.hello = probe;
    deps.favorites = store;
    deps.networkLog = &log;
    NearbyDevicesNotifier notifier(deps);
    answer(200, describeAs(peerIdentity().fingerprint));
    const auto device =
        test::runTask(notifier.sendHello("127.0.0.1", server.port(), peerIdentity().fingerprint));
    ASSERT_TRUE(device);
    ASSERT_TRUE(notifier.deviceAt("127.0.0.1"));
    EXPECT_EQ(notifier.deviceAt("127.0.0.1")->fingerprint, peerIdentity().fingerprint);
    // The stored address gets the port from the peer's description, 41283, and not the port the
    // hello was sent to.
    EXPECT_EQ(store->addressUpdates, QStringList{peerIdentity().fingerprint + " 127.0.0.1:41283"});
}
