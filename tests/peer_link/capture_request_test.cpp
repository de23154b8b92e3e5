// The capture request against a local TLS server playing the paired desktop.

#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "peer_link/requests/send_notifier.h"
#include "support/fake_timeline.h"
#include "support/peer_request_fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"
#include "texts/translations.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;
using test::TlsTestServer;

namespace {

// Made on first use and then kept, so all tests share one certificate instead of generating their
// own.
const test::TestIdentity& ownIdentity() {
    static const auto id = test::makeTestIdentity("own");
    return id;
}
const test::TestIdentity& desktopIdentity() {
    static const auto id = test::makeTestIdentity("desktop");
    return id;
}
const QString kNotPaired = "error: Office Mac: Devices are not paired";
// The sheet uses the name the desktop gives itself, "Desk", while the notices around it use the
// edited name from the stored record, "Office Mac".
const QString kSheet = "sheet: Pair with Desk? | As soon as your pairing request is approved, you "
                       "can capture screenshots remotely. | Send Pairing Request";
const QString kPairingSent = "info: Pairing request sent to Office Mac";
const QString kPairingDeclined = "error: Office Mac: Pairing request declined";

// Answers every info probe with one fixed answer, and remembers what it was asked.
struct FakeProbe final : DeviceInfoProbe {
    // Empty means that no device answered the probe.
    std::optional<Device> answer;
    QStringList asked;
    QCoro::Task<std::optional<Device>> fetchDeviceInfo(bool, QString ip, int port,
                                                       std::optional<QString> expected) override {
        // One line per probe, "ip:port fingerprint", with "-" where no particular fingerprint was
        // expected.
        asked << QString("%1:%2 %3").arg(ip).arg(port).arg(expected.value_or("-"));
        std::optional<Device> result = answer;
        co_return result;
    }
};

// Runs the real notifiers against a local server that plays the desktop. Time is a fake timeline
// that the tests move by hand, and everything shown to the user ends up as text in the fake UI.
class CaptureRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // Has to be set before record() is called for the store, since both record() and desktop()
        // copy the port.
        port = server.port();
        store->stored = {record()};
        // Captures answer with `captureStatus`, pair requests are declined.
        server.setHandler([this](const TlsTestServer::Request& request) {
            // Refusing at once lets a pairing that was started come to its end inside the same
            // test.
            if (request.target == "/corvane/remote/pair")
                return TlsTestServer::Reply{403, R"({"message":"Pairing request declined"})"};
            // Read anew for each request, so a test can change status, body and type between two
            // captures.
            return TlsTestServer::Reply{captureStatus, captureBody, captureContentType};
        });
        NearbyDevicesNotifier::Dependencies nearbyDeps;
        // The nearby list, the sender and the pending captures all take their timers from the same
        // timeline, so one advance() moves all three together.
        nearbyDeps.timers = timeline.timerFactory();
        nearbyDeps.probe = probe;
        nearbyDeps.favorites = store;
        nearby = std::make_unique<NearbyDevicesNotifier>(nearbyDeps);

        const auto identity =
            TlsIdentity::fromPem(ownIdentity().certificatePem, ownIdentity().privateKeyPem);
        SendNotifier::Dependencies deps;
        deps.longClient = createHttpClient(24h * 30, identity, registry);
        deps.registry = registry;
        deps.favorites = store;
        deps.ownDevice = [] {
            Device own;
            own.fingerprint = ownIdentity().fingerprint;
            own.alias = "Me";
            own.deviceType = DeviceType::mac;
            return own;
        };
        deps.nearby = nearby.get();
        deps.ui = ui;
        deps.networkLog = &log;
        // Asked through a function, so a test may flip the flag after the sender was built.
        deps.includeCursor = [this] { return includeCursor; };
        deps.timers = timeline.timerFactory();
        PendingCaptures::Dependencies pendingDeps;
        pendingDeps.timers = timeline.timerFactory();
        pendingDeps.ui = ui;
        pendingDeps.networkLog = &log;
        // Shared with the sender: the fixture keeps its own handle to count the waiting captures
        // and to play the arrival of an upload or a failure.
        pending = std::make_shared<PendingCaptures>(pendingDeps);
        deps.pendingCaptures = pending;
        send = std::make_unique<SendNotifier>(deps);
    }

    // The desktop as discovery would list it. Its fingerprint is that of the server's certificate,
    // which lets the connection through.
    Device desktop() const {
        Device d;
        d.ip = "127.0.0.1";
        d.port = port;
        d.fingerprint = desktopIdentity().fingerprint;
        d.alias = "Desk";
        d.deviceType = DeviceType::mac;
        return d;
    }
    // The stored record of the desktop; its edited name is the one notices show.
    FavoriteDevice record(std::optional<QString> pairId = QString("p1")) const {
        FavoriteDevice r;
        // This id is what pending captures are filed under, while the pairing id "p1" is what
        // travels in the request.
        r.id = "mine";
        r.fingerprint = desktopIdentity().fingerprint;
        r.ip = "127.0.0.1";
        r.port = port;
        r.alias = "Desk";
        r.editedAlias = "Office Mac";
        r.deviceType = DeviceType::mac;
        r.pairId = std::move(pairId);
        return r;
    }
    QStringList logLines() const {
        QStringList out;
        for (const auto& e : log.state())
            out << e.log;
        return out;
    }
    // Covers all requests since the server started; tests that send several note the count first
    // and look only at what follows.
    QStringList targets() const {
        QStringList out;
        for (const auto& r : server.requests())
            out << QString::fromUtf8(r.target);
        return out;
    }
    // Runs a request that the desktop refuses, with time standing still until the first
    // notice; then 2 s pass, and the request runs to its end. Answers what was shown before
    // those 2 s had fully passed.
    QStringList refuse(std::optional<FavoriteDevice> stored) {
        // The task is held and not awaited, because it may stop at the 2 s wait, which passes only
        // when the timeline is moved.
        auto task = send->requestCapture(0, std::move(stored), 0, desktop());
        // The failure's log line comes before its notice, and before the wait for pairing.
        const bool failed = QTest::qWaitFor(
            [&] {
                // Two log lines are the sending and the error. With screens mounted the notice
                // must be there as well; without them no notice will come, so the log lines are
                // enough. A task that is already finished ends the wait too.
                return task.isReady() ||
                       (logLines().size() >= 2 && (!ui->shown.isEmpty() || !ui->isRootMounted()));
            },
            20000);
        EXPECT_TRUE(failed) << "the request did not fail";
        // One millisecond short of the 2 s, so a pairing that started too early would show up in
        // the snapshot below.
        timeline.advance(1999ms);
        // Lets anything a timer has just woken do its work before the snapshot is taken.
        QCoreApplication::processEvents();
        const QStringList early = ui->shown;
        timeline.advance(1ms);
        test::runTask(std::move(task));
        return early;
    }

    // Declared first and so destroyed last, after the objects that hold timers from it.
    test::FakeTimeline timeline;
    TlsTestServer server{desktopIdentity()};
    int port = 0; // kept when the server is closed
    int captureStatus = 200;
    QByteArray captureBody = "{}";
    QByteArray captureContentType = "application/json";
    bool includeCursor = true;
    // Has to stand before the registry, whose initializer uses it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FingerprintRegistry> registry = std::make_shared<FingerprintRegistry>(clock);
    NetworkLogNotifier log;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    std::shared_ptr<test::FakeStore> store = std::make_shared<test::FakeStore>();
    std::shared_ptr<test::FakeUi> ui = std::make_shared<test::FakeUi>();
    // The sender keeps a plain pointer to this, so it must be declared earlier to outlive it.
    std::unique_ptr<NearbyDevicesNotifier> nearby;
    std::shared_ptr<PendingCaptures> pending;
    std::unique_ptr<SendNotifier> send;
};

} // namespace

TEST_F(CaptureRequestTest, SendsTheCaptureOfItsModeAndDisplayToThePairedDesktop) {
    struct Case {
        int captureMode;
        std::optional<int> monitor;
        bool includeCursor;
        const char* line;
    };
    // Covers both modes, both cursor values, and a request without a monitor, which must be sent
    // as null and not left out.
    const std::vector<Case> cases = {
        {0, 0, false, "[TCP] Sending /CAPTURE:SCREEN to Desk, 127.0.0.1"},
        {1, 1, true, "[TCP] Sending /CAPTURE:WINDOW to Desk, 127.0.0.1"},
        {0, std::nullopt, true, "[TCP] Sending /CAPTURE:SCREEN to Desk, 127.0.0.1"},
    };
    QStringList captureIds;
    for (const auto& c : cases) {
        // Emptied so that the two expected lines are exactly those of this case.
        log.clear();
        includeCursor = c.includeCursor;
        test::runTask(send->requestCapture(c.captureMode, record(), c.monitor, desktop()));
        EXPECT_EQ(logLines(), QStringList({c.line, "[TCP] Capture response from Desk: 200"}));
        const auto& sent = server.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, "/corvane/remote/capture");
        EXPECT_EQ(sent.clientFingerprint, ownIdentity().fingerprint);
        const Json body = Json::parse(sent.body.toStdString());
        const Json monitor = c.monitor ? Json(*c.monitor) : Json(nullptr);
        // The capture id cannot be known ahead, so it is compared with itself here; its form and
        // uniqueness are checked after the loop.
        EXPECT_EQ(body, (Json{{"pairId", "p1"},
                              {"captureId", body["captureId"]},
                              {"captureMode", c.captureMode},
                              {"monitor", monitor},
                              {"includeCursor", c.includeCursor}}));
        captureIds << QString::fromStdString(body["captureId"].get<std::string>());
    }
    for (const auto& id : captureIds)
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    // Three requests have to give three different ids, since answers are matched to captures by
    // them.
    EXPECT_EQ(QSet<QString>(captureIds.cbegin(), captureIds.cend()).size(), cases.size());
    EXPECT_TRUE(ui->shown.isEmpty());
}

// An accepted capture is awaited until its screenshot or its failure arrives; when neither
// comes within the bound, the capture-failed notice says so and the log says why.
TEST_F(CaptureRequestTest, AnAcceptedCaptureThatNeverArrivesEndsInTheFailedNotice) {
    // Turned into milliseconds so that the test can stop exactly one before the bound.
    const auto bound =
        std::chrono::duration_cast<std::chrono::milliseconds>(PendingCaptures::kAnswerBound);
    // Guards the constant itself: a bound under a minute would fail the test.
    ASSERT_GE(PendingCaptures::kAnswerBound, std::chrono::seconds(60));
    // Reads the id from the request sent last, so it has to be called before the next one goes
    // out.
    const auto captureIdSent = [&] {
        const Json body = Json::parse(server.requests().back().body.toStdString());
        return QString::fromStdString(body["captureId"].get<std::string>());
    };
    std::vector<LogRecord> warnings;
    // Collects warnings and anything more severe. The former sink is kept and put back at the end,
    // because this one refers to a local list.
    const auto previous = logging::setRecordSink([&](const LogRecord& r) {
        if (r.level.value >= LogLevel::warning().value)
            warnings.push_back(r);
    });

    // Nothing arrives.
    test::runTask(send->requestCapture(0, record(), 0, desktop()));
    const QString lost = captureIdSent();
    // The request itself has ended with its 200, yet the capture stays on the list.
    EXPECT_EQ(pending->count(), 1);
    // Only that desktop's session is awaited, and only until the bound.
    EXPECT_TRUE(pending->awaits("mine"));
    EXPECT_FALSE(pending->awaits("record-of-another"));
    timeline.advance(bound - 1ms);
    EXPECT_TRUE(ui->shown.isEmpty());
    timeline.advance(1ms);
    EXPECT_EQ(ui->shown, QStringList{"error: Office Mac: Screen capture failed"});
    EXPECT_EQ(pending->count(), 0);
    EXPECT_FALSE(pending->awaits("mine"));
    // One warning only, naming the capture's id and the desktop; the same text is in the network
    // log the user can read.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].message.contains(lost)) << warnings[0].message.toStdString();
    EXPECT_TRUE(warnings[0].message.contains("Desk")) << warnings[0].message.toStdString();
    EXPECT_TRUE(logLines().contains(warnings[0].message));

    // The failure notify or the upload arrives in time: no second word from here. Uploads name
    // no capture: each ends the oldest capture of its desktop, and only of that desktop.
    ui->shown.clear();
    test::runTask(send->requestCapture(0, record(), 0, desktop()));
    const QString failed = captureIdSent();
    test::runTask(send->requestCapture(1, record(), 0, desktop()));
    test::runTask(send->requestCapture(0, record(), 0, desktop()));
    // Entered directly, without a request, to have a second desktop waiting beside the first.
    pending->expect("other-capture", "record-of-another", "Laptop", "Laptop");
    // Half the bound has passed, so the answers below arrive in time.
    timeline.advance(bound / 2);
    pending->failureArrived("mine", failed);
    pending->failureArrived("record-of-another", "some-capture"); // not one of its captures
    pending->uploadArrived("mine");
    pending->uploadArrived("mine");
    // Four were waiting, three of "mine" and one of the other. The named failure ends the first,
    // the failure with an unknown id ends none, and the two uploads end the remaining two of
    // "mine": 4 - 1 - 0 - 2 = 1.
    EXPECT_EQ(pending->count(), 1);
    EXPECT_FALSE(pending->awaits("mine"));
    EXPECT_TRUE(pending->awaits("record-of-another"));
    // One and a half bounds in all, long enough for any capture still on the list to expire. Only
    // the laptop's does, so the answered ones left no timer that still speaks.
    timeline.advance(bound);
    EXPECT_EQ(ui->shown, QStringList{"error: Laptop: Screen capture failed"});

    // A refused request leaves nothing to wait for.
    ui->shown.clear();
    captureStatus = 403;
    captureBody = R"({"message":"Forbidden"})";
    // The wait belongs to accepted captures only; a 403 must not lead to a second notice later.
    test::runTask(send->requestCapture(0, record(), 0, desktop()));
    EXPECT_EQ(pending->count(), 0);
    logging::setRecordSink(previous);
}

TEST_F(CaptureRequestTest, ADesktopWithAnotherCertificateReceivesNothing) {
    Device impostor = desktop();
    // The stored record still has the right fingerprint. The connection is held to that of the
    // device passed in, which the server's certificate does not match.
    impostor.fingerprint = QString(40, QLatin1Char('b'));
    test::runTask(send->requestCapture(0, record(), 0, impostor));
    // The refusal comes before the request is written, so the pairing id and the capture id stay
    // here.
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(ui->shown.size(), 1);
    EXPECT_TRUE(ui->shown[0].startsWith("error: Certificate of 127.0.0.1:"))
        << ui->shown[0].toStdString();
    EXPECT_TRUE(probe->asked.isEmpty()); // a refused certificate is no reason to probe again
}

TEST_F(CaptureRequestTest, EachRefusalEndsInItsNotice) {
    struct Case {
        int status;
        QByteArray body;
        QByteArray contentType;
        QString logLine;
        QStringList shown; // in the end
        QStringList targets;
    };
    const QString capture = "/corvane/remote/capture";
    const QString pair = "/corvane/remote/pair";
    // The notice for 403 and 409 follows from the status, not from the server's message:
    // "Forbidden" becomes the missing permission. 429 and 500 have no text of their own and show
    // status and message, where a plain text body counts as the message. Only 401 goes on to a
    // second request, the pairing.
    const std::vector<Case> cases = {
        {401,
         R"({"message":"Not paired"})",
         "application/json",
         "[401] Not paired",
         {kNotPaired, kSheet, kPairingSent, kPairingDeclined},
         {capture, pair}},
        {403,
         R"({"message":"Forbidden"})",
         "application/json",
         "[403] Forbidden",
         {"error: Office Mac: Screen capture permission is missing"},
         {capture}},
        {409,
         R"({"message":"Busy"})",
         "application/json",
         "[409] Busy",
         {"error: Office Mac: Blocked by another session"},
         {capture}},
        {429,
         R"({"message":"Too many requests"})",
         "application/json",
         "[429] Too many requests",
         {"error: [429] Too many requests"},
         {capture}},
        {500,
         "Internal Server Error",
         "text/plain",
         "[500] Internal Server Error",
         {"error: [500] Internal Server Error"},
         {capture}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ui->shown.clear();
        log.clear();
        captureStatus = c.status;
        captureBody = c.body;
        captureContentType = c.contentType;
        // Requests pile up over the cases, so only those after this count belong to the current
        // one.
        const qsizetype before = server.requests().size();
        const QStringList early = refuse(record());
        // Pairing waits the full 2 s after the notice; nothing else waits at all.
        EXPECT_EQ(early, c.shown.mid(0, 1));
        EXPECT_EQ(ui->shown, c.shown);
        EXPECT_EQ(targets().mid(before), c.targets);
        // Index 1 is the line after "Sending".
        EXPECT_EQ(logLines().value(1), "[TCP] Error /CAPTURE Desk: " + c.logLine);
    }
}

// Right to left, a name of mixed direction goes into the notice between isolate marks: a text
// that starts with it would otherwise take the name's direction for the whole sentence. The
// text itself is the locale's, unchanged.
TEST_F(CaptureRequestTest, InArabicTheNoticeSetsTheNameApartInItsOwnDirection) {
    // The locale is shared by the whole process, so English is set again at the end for the tests
    // that compare English texts.
    test::runTask(localeSettings().setAppLocale(AppLocale::ar));
    captureStatus = 403;
    captureBody = R"({"message":"Forbidden"})";
    FavoriteDevice stored = record();
    stored.editedAlias = "Office-PC (2)";
    refuse(stored);
    // U+2068 opens an isolate that takes its direction from its own first strong letter, and
    // U+2069 closes it.
    const QString isolated = QChar(0x2068) + QString("Office-PC (2)") + QChar(0x2069);
    EXPECT_EQ(
        ui->shown,
        QStringList{"error: " +
                    currentTranslations()->captureErrors().capturePermissionMissing(isolated)});
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
}

TEST_F(CaptureRequestTest, ARefusedConnectionAsksDiscoveryWhetherTheDesktopIsStillThere) {
    // The port stays in the fixture, so the request goes to an address where nobody listens any
    // more.
    server.close();
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers);
        ui->shown.clear();
        log.clear();
        probe->asked.clear();
        // Done in each round, because the round before has changed the listed entry: after the
        // first it is called "Desk 2".
        nearby->registerNearbyDevice(desktop());
        // The desktop that still answers has been renamed meanwhile.
        Device renamed = desktop();
        renamed.alias = "Desk 2";
        probe->answer = answers ? std::optional<Device>(renamed) : std::nullopt;
        test::runTask(send->requestCapture(0, record(), 0, desktop()));

        // One probe, to the same address, and with the fingerprint expected, so that another
        // device at that address would not pass for the desktop.
        EXPECT_EQ(
            probe->asked,
            QStringList(QString("127.0.0.1:%1 %2").arg(port).arg(desktopIdentity().fingerprint)));
        const QString logged = logLines().value(1);
        ASSERT_TRUE(logged.startsWith("[TCP] Error /CAPTURE Desk: ")) << logged.toStdString();
        // If the desktop still answers, the connection error itself is shown, taken here from the
        // log line after "Desk: ". If it does not, the notice says that it is offline.
        const QString expected = answers ? "error: " + logged.section("Desk: ", 1)
                                         : QString("error: Office Mac is offline");
        EXPECT_EQ(ui->shown, QStringList(expected));
        // The probe's result also reaches the nearby list: the new name replaces the old, or the
        // silent desktop is removed.
        const Device* listed = nearby->state().devices.find("127.0.0.1");
        EXPECT_EQ(listed ? std::optional<QString>(listed->alias) : std::nullopt,
                  answers ? std::optional<QString>("Desk 2") : std::nullopt);
    }
}

TEST_F(CaptureRequestTest, WithoutAPairingItPairsInsteadOfCapturing) {
    // A desktop never stored, and one stored without a pairing id; neither has an id that a
    // capture request could carry.
    const std::vector<std::optional<FavoriteDevice>> records = {std::nullopt, record(std::nullopt)};
    for (const auto& stored : records) {
        SCOPED_TRACE(stored ? "record without pairing id" : "no record");
        ui->shown.clear();
        // The store has to agree with the record passed in, since the fixture filled it with a
        // paired one.
        store->stored = stored ? QList<FavoriteDevice>{*stored} : QList<FavoriteDevice>{};
        const qsizetype before = server.requests().size();
        test::runTask(send->requestCapture(0, stored, 0, desktop()));
        // Pairing is the only request: no capture is tried first, and so no "not paired" error
        // comes before the sheet.
        EXPECT_EQ(targets().mid(before), QStringList("/corvane/remote/pair"));
        EXPECT_EQ(ui->shown.value(0), kSheet);
    }
}

TEST_F(CaptureRequestTest, WithoutScreensTheFailureIsOnlyLogged) {
    ui->mounted = false;
    // 403 ends with its log line, while 401 goes on to pair, so both paths are run without a UI.
    for (const int status : {403, 401}) {
        SCOPED_TRACE(status);
        log.clear();
        captureStatus = status;
        captureBody = R"({"message":"No"})";
        const qsizetype before = server.requests().size();
        // Moves the full 2 s in both cases, so a pairing wrongly started after the 403 would be
        // seen as well.
        refuse(record());
        EXPECT_TRUE(ui->shown.isEmpty());
        EXPECT_TRUE(logLines().contains(QString("[TCP] Error /CAPTURE Desk: [%1] No").arg(status)));
        // 401 still pairs 2 s later, without a sheet to confirm it.
        const QStringList expected =
            status == 401 ? QStringList{"/corvane/remote/capture", "/corvane/remote/pair"}
                          : QStringList{"/corvane/remote/capture"};
        EXPECT_EQ(targets().mid(before), expected);
    }
}
