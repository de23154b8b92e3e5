// The hello, pair, notify and show routes: each handler's checks and replies called directly,
// the pairing's answer through the approval page, and real TLS clients with certificates.

// moc takes its predefined macros from the compiler's GNU mode, where `linux` is a macro; the
// device types have a member of that name.
#undef linux

#include "peer_link/app_identifier.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/logging/network_log.h"
#include "foundation/providers/core_providers.h"
#include "foundation/window/main_window.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/routes/pairing_request_page.h"
#include "support/discovery_fakes.h"
#include "peer_link/routes/peer_routes.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/requests/pending_captures.h"
#include "peer_link/server/server_notifier.h"
#include "support/fake_main_window.h"
#include "support/fake_timeline.h"
#include "support/route_test_tools.h"
#include "support/test_env.h"
#include "support/tls_test_tools.h"

#include <QCoroSignal>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;
using namespace std::chrono_literals;

namespace {

// The fixture's server listens here and the TLS clients connect to it. Being fixed, the port can
// be held by one running test at a time on a network.
constexpr quint16 kPort = 41283;

// Keeps the window's state in plain flags and counts in shown how often it was brought up. Tests
// set visible and focused to choose the starting point, and failing to make the raise throw.
class FakeWindow : public test::BoundlessWindow {
public:
    bool visible = false, minimized = false, focused = false;
    int shown = 0;
    bool failing = false;
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    bool isFocused() const override { return focused; }
    void restore() override { minimized = false; }
    void showActive() override {
        // Throws before anything is changed, so a failed raise leaves both the counter and the
        // visibility as they were.
        if (failing)
            throw AppError("no window manager");
        ++shown;
        visible = true;
    }
    void focus() override { focused = true; }
    void setSkipTaskbar(bool) override {}
    void hide() override { visible = false; }
    void setPreventClose(bool) override {}
    void destroy() override {}
    void setBrightness(Brightness) override {}
};

// The approval page as the screens will build it: it saves the device before it answers true,
// and answers before it closes.
class FakePage : public QObject, public PairingRequestPage {
    Q_OBJECT
public:
    // Keeps a reference, so the container has to outlive the page.
    explicit FakePage(ProviderContainer& container) : m_container(container) {}

    // When set, the page answers this at once and closes.
    std::optional<bool> autoAnswer;
    QList<FavoriteDevice> shown;

    // The task ends when the page closes, as it would for a real page. The candidate is recorded
    // before pushed is emitted, so whoever waits for that signal can read it at once. With
    // autoAnswer set, the answer is given inside this call and the page never counts as open.
    QCoro::Task<> push(FavoriteDevice candidate) override {
        shown << candidate;
        emit pushed();
        if (autoAnswer) {
            auto answering = answer(candidate, *autoAnswer);
            co_await std::move(answering);
            co_return;
        }
        open = true;
        co_await qCoro(this, &FakePage::closed);
        open = false;
    }
    // Counts every call, but closes only an open page. A dismissal that arrives after the page has
    // closed emits nothing.
    void dismiss() override {
        ++dismissed;
        if (open)
            emit closed();
    }
    bool open = false;
    int dismissed = 0;

    // The save is awaited before the answer is given. Approving first could let the reply leave
    // while the device was not yet stored. Both parameters are copies because the coroutine may
    // suspend after the caller's values are gone.
    QCoro::Task<> answer(FavoriteDevice device, bool approve) {
        if (approve) {
            auto save = m_container.read<FavoritesProvider>().dispatch(SaveFavoriteAction{device});
            co_await std::move(save);
        }
        answerPairingRequest(m_container, approve);
    }
    // The user's answer on the page shown last, then the page closes.
    void answerAndClose(bool approve) {
        // Runs the save and the answer to their end before closed lets push() finish, which keeps
        // the order described at the top of the class.
        runTask(answer(shown.last(), approve));
        emit closed();
    }

signals:
    void pushed();
    void closed();

private:
    ProviderContainer& m_container;
};

// Collects what the user would see, so tests can count notices as well as read them.
class FakeNotice : public ErrorNotice {
public:
    QStringList messages;
    void showErrorSnackBar(const QString& message) override { messages << message; }
};

Json replyJson(const HttpReply& reply) { return Json::parse(reply.body.toStdString()); }
Json replyJson(const RawReply& reply) { return Json::parse(reply.body.toStdString()); }

// A port of nullopt leaves the key out. Values such as 0 or 65536 are written as they are, so
// tests can send a port that is not valid.
QByteArray registerBody(const QString& fingerprint, std::optional<int> port = 5000,
                        const QString& version = "G10", const QString& alias = "Phone") {
    RegisterDto dto{alias, "Pixel", DeviceType::android, fingerprint, port, version, std::nullopt};
    return QByteArray::fromStdString(toJson(dto).dump());
}

// The pairId is the one the requesting device made for its own record. It differs from the id that
// this side creates and sends back.
QByteArray pairBody(const QString& fingerprint, const QString& pairId = "peer-made-id",
                    const QString& version = "G10") {
    const PairDto dto{RegisterDto{"Phone", "Pixel", DeviceType::android, fingerprint, 5000,
                                  version, std::nullopt},
                      pairId};
    return QByteArray::fromStdString(toJson(dto).dump());
}

QByteArray notifyBody(const QString& pairId, int code, const QString& captureId = "capture-1") {
    return QByteArray::fromStdString(toJson(NotifyDto{pairId, code, captureId}).dump());
}

} // namespace

// Builds a container of fakes around a real server notifier. Tests call the handlers directly,
// with a fingerprint of their choice as the presented certificate, or go through TLS in the
// derived fixture. The pairings, the awaited captures and the server's clock share one fake
// timeline, so a single advance moves them all.
class PeerRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        if (testIdentity().certificatePem.isEmpty())
            GTEST_SKIP() << "openssl is needed to make test certificates";
        // The overrides from here on come before the server is created and started, so that it
        // finds the fakes when it reads its providers.
        overrideServerBasics(m_container, 2);
        m_container.override<NearbyDevicesAccessProvider>(m_nearby);
        m_container.override<FavoritesProvider>(std::make_shared<FavoritesNotifier>(m_store));
        m_container.override<MainWindowProvider>(m_window);
        m_container.override<PairingTimersProvider>(
            std::make_shared<TimerFactory>(m_timeline.timerFactory()));
        PendingCaptures::Dependencies awaited;
        awaited.timers = m_timeline.timerFactory();
        m_container.override<PendingCapturesProvider>(std::make_shared<PendingCaptures>(awaited));
        // The function reads the member on each call, so a test can switch the setting between two
        // requests.
        m_container.override<BlockUnpairedProvider>(
            std::make_shared<std::function<bool()>>([this] { return m_blockUnpaired; }));
        m_page = std::make_shared<FakePage>(m_container);
        // The page and the notice are mounted by hand, as the user interface would do it. Tests
        // unmount them to see what happens without one.
        auto& registry = m_container.read<RootNavigatorProvider>();
        registry.mountPairingPage(m_page);
        registry.mountErrorNotice(m_notice);
        m_server = std::make_shared<ServerNotifier>(
            m_container, std::make_shared<test::TimelineClock>(m_timeline));
        m_container.override<ServerProvider>(m_server);
        // Started for the direct calls too: the routes they need belong to the server, and the
        // pending pairing is part of its state.
        ASSERT_TRUE(runTask(m_server->startServer("Desk", kPort)));
    }
    void TearDown() override {
        // TearDown also runs when SetUp skipped the test, and then no server was made.
        if (m_server)
            runTask(m_server->stopServer());
    }

    // The fingerprint stands for the certificate the TLS layer would have seen; nullopt is a
    // client without one. The remote address is free to choose, which the rate limit and loopback
    // tests rely on.
    RequestPtr request(const QByteArray& path, const QByteArray& body,
                       std::optional<QString> clientFingerprint,
                       const QString& remote = "127.0.0.1", const QString& query = {}) {
        return postRequest(path, body, std::move(clientFingerprint), {remote, query});
    }
    RouteValues values() const { return {"Desk", testIdentity().fingerprint, kPort}; }
    ServerRoutes& routes() { return m_server->routes(); }

    HttpReply hello(const QByteArray& body, std::optional<QString> presented) {
        return runTask(handleHello(routes(), values(), request("/corvane/remote/hello", body,
                                                               presented)));
    }
    HttpReply notify(const QByteArray& body, std::optional<QString> presented) {
        return runTask(handleNotify(routes(), request("/corvane/remote/notify", body, presented)));
    }
    // Hands back the running task without waiting for it. The handler has already gone as far as
    // its first wait, so a test can look at the open page and the pending state before it collects
    // the reply. The request is kept in lastPair so that a test can close its connection; the next
    // call replaces it.
    QCoro::Task<HttpReply> pair(const QByteArray& body, const QString& presented,
                                const QString& remote = "127.0.0.1") {
        lastPair = request("/corvane/remote/pair", body, presented, remote);
        return handlePair(routes(), values(), lastPair);
    }
    RequestPtr lastPair;

    FavoriteDevice storePaired(const QString& fingerprint, std::optional<QString> pairId = "b-id") {
        FavoriteDevice device{"a-id", fingerprint, "10.0.0.9", 5000, "Phone", DeviceType::android,
                              "Pixel", pairId, true, false, std::nullopt, std::nullopt};
        runTask(m_container.read<FavoritesProvider>().dispatch(SaveFavoriteAction{device}));
        return device;
    }
    QStringList logLines() {
        QStringList lines;
        for (const auto& entry : m_container.read<NetworkLogProvider>().state())
            lines << entry.log;
        return lines;
    }
    // Either half counts. A pairing that cleared the fingerprint but kept its handler, or the
    // reverse, would still be reported as pending.
    bool pairingPending() {
        const auto state = m_server->state();
        return state && (state->pairFingerprint || state->pairResponseHandler);
    }

    // Two distinct devices. Both contain letters, so toUpper() gives a different spelling for the
    // tests about letter case.
    const QString A = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
    const QString B = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";
    ProviderContainer m_container;
    FakeTimeline m_timeline;
    std::shared_ptr<PlainNearbyDevices> m_nearby = std::make_shared<PlainNearbyDevices>();
    std::shared_ptr<MemoryFavoritesStore> m_store = std::make_shared<MemoryFavoritesStore>();
    std::shared_ptr<FakeWindow> m_window = std::make_shared<FakeWindow>();
    std::shared_ptr<FakeNotice> m_notice = std::make_shared<FakeNotice>();
    std::shared_ptr<FakePage> m_page;
    bool m_blockUnpaired = false;
    std::shared_ptr<ServerNotifier> m_server;
};

TEST_F(PeerRoutes, HelloChecksRunInOrderAndTheFirstFailureDecides) {
    struct Row {
        const char* name;
        QByteArray body;
        bool discoverable;
        int status;
        Json reply;
    };
    const auto message = [](const char* text) { return Json{{"message", text}}; };
    // Several rows break more than one rule, and the status shows which check came first. The own
    // fingerprint is sent with discovery off and under A's certificate, yet gives 412. The foreign
    // version has no port and gives 405, and with discovery off the missing port gives 404. The
    // body of 65,537 bytes is one more than 64 KiB.
    const std::vector<Row> rows = {
        {"too large", QByteArray(65'537, ' '), true, 413, message("Request body too large")},
        {"an array", "[1]", true, 400, message("Request body malformed")},
        {"no fingerprint", R"({"alias":"x","version":"G10"})", true, 400,
         message("Request body malformed")},
        {"own fingerprint", registerBody(testIdentity().fingerprint), false, 412,
         message("Self-discovered")},
        {"foreign version before port", registerBody(A, std::nullopt, "X10"), true, 405,
         message("Not allowed")},
        {"discovery off", registerBody(A, std::nullopt), false, 404, message("Not available")},
        {"no port", registerBody(A, std::nullopt), true, 400, message("Sender port is invalid")},
        {"port 0", registerBody(A, 0), true, 400, message("Sender port is invalid")},
        {"port 65536", registerBody(A, 65536), true, 400, message("Sender port is invalid")},
    };
    for (const auto& row : rows) {
        m_nearby->setDiscoverable(row.discoverable);
        const HttpReply reply = hello(row.body, A);
        EXPECT_EQ(reply.status, row.status) << row.name;
        EXPECT_EQ(replyJson(reply), row.reply) << row.name;
    }
    // None of the refused hellos may leave a trace, neither in the list of devices nor in the log.
    EXPECT_FALSE(m_nearby->deviceAt("127.0.0.1"));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(PeerRoutes, HelloListsTheSenderMovesItsStoredRecordAndAnswersTheOwnDescription) {
    storePaired(A);
    // "G2" passes although this side speaks "G10", because only the first letter has to agree.
    const HttpReply reply = hello(registerBody(A, 6000, "G2", "Phone 2"), A);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(replyJson(reply), (Json{{"alias", "Desk"},
                                      {"deviceModel", "macOS"},
                                      {"deviceType", "mac"},
                                      {"fingerprint", testIdentity().fingerprint.toStdString()},
                                      {"port", kPort},
                                      {"version", "G10"},
                                      {"monitorCount", 2}}));
    // The address comes from the connection and the port from the body, since the message itself
    // has no address.
    EXPECT_EQ(m_nearby->deviceAt("127.0.0.1"),
              (Device{"127.0.0.1", 6000, A, "Phone 2", "Pixel", DeviceType::android, std::nullopt}));
    const auto stored = m_container.read<FavoritesProvider>().state().first();
    EXPECT_EQ(stored.alias, "Phone 2");
    EXPECT_EQ(stored.ip, "127.0.0.1");
    EXPECT_EQ(stored.port, 6000);
    EXPECT_EQ(logLines(), QStringList{"[TCP] Received /HELLO from Phone 2, 127.0.0.1:6000"});
}

TEST_F(PeerRoutes, RequestsNamingADeviceComeOnlyFromThatDevicesCertificate) {
    storePaired(A);
    const Json refused{{"message", "The client certificate does not belong to the named device"}};
    for (const std::optional<QString>& presented : {std::optional<QString>(B), std::optional<QString>()}) {
        const HttpReply helloReply = hello(registerBody(A), presented);
        EXPECT_EQ(helloReply.status, 403);
        EXPECT_EQ(replyJson(helloReply), refused);
        // Calls the handler directly because pair() takes a plain string and could not express a
        // client without a certificate.
        const HttpReply pairReply = runTask(handlePair(
            routes(), values(), request("/corvane/remote/pair", pairBody(A), presented)));
        EXPECT_EQ(pairReply.status, 403);
        EXPECT_EQ(replyJson(pairReply), refused);
        // A notify carries no fingerprint, only the id of a record. The certificate is compared
        // with the fingerprint stored in that record.
        const HttpReply notifyReply = notify(notifyBody("a-id", -1), presented);
        EXPECT_EQ(notifyReply.status, 403);
        EXPECT_EQ(replyJson(notifyReply), refused);
    }
    EXPECT_FALSE(m_nearby->deviceAt("127.0.0.1"));
    EXPECT_EQ(m_container.read<FavoritesProvider>().state().first().ip, "10.0.0.9");
    EXPECT_TRUE(m_page->shown.isEmpty());
    EXPECT_FALSE(pairingPending());
    // Notices are shown from the event loop after the reply. Without this turn the empty list
    // would be true even if one were on its way.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_notice->messages.isEmpty());
    // Fingerprints are hexadecimal text: letter case does not make another device.
    EXPECT_EQ(hello(registerBody(A), A.toUpper()).status, 200);
}

TEST_F(PeerRoutes, PairChecksRunInOrder) {
    struct Row {
        const char* name;
        QByteArray body;
        bool discoverable;
        bool blockUnpaired;
        int status;
        const char* message;
    };
    storePaired(B, std::nullopt); // stored, not paired
    const std::vector<Row> rows = {
        {"discovery off", pairBody(A), false, false, 404, "Not available"},
        {"too large", QByteArray(65'537, ' '), true, false, 413, "Request body too large"},
        {"a number", "42", true, false, 400, "Request body malformed"},
        {"info without fingerprint", R"({"info":{"alias":"x","version":"G10"},"pairId":"p"})",
         true, false, 400, "Request body malformed"},
        {"foreign version", pairBody(A, "p", "X10"), true, false, 405, "Not allowed"},
        {"blocked, not stored", pairBody(A), true, true, 404, "Not available"},
        {"blocked, stored unpaired", pairBody(B), true, true, 404, "Not available"},
    };
    for (const auto& row : rows) {
        m_nearby->setDiscoverable(row.discoverable);
        m_blockUnpaired = row.blockUnpaired;
        // The certificate has to match the body's claim, or the row would end in the 403 for a
        // foreign certificate instead of the check it is about.
        const QString presented = row.body == pairBody(B) ? B : A;
        const HttpReply reply = runTask(pair(row.body, presented, "10.0.0.1"));
        EXPECT_EQ(reply.status, row.status) << row.name;
        EXPECT_EQ(replyJson(reply), (Json{{"message", row.message}})) << row.name;
    }
    EXPECT_TRUE(m_page->shown.isEmpty());
    EXPECT_FALSE(pairingPending());

    // Ten pair requests a minute per address; the eleventh is refused before anything else.
    m_nearby->setDiscoverable(false);
    // The seven rows above count as well, refused or not, so three more make ten.
    for (int i = 0; i < 10 - int(rows.size()); ++i)
        runTask(pair(pairBody(A), A, "10.0.0.1"));
    const HttpReply limited = runTask(pair(pairBody(A), A, "10.0.0.1"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(replyJson(limited), (Json{{"message", "Too many requests"}}));
    // Discovery is off, so 404 is what an unlimited address gets. The 429 before it therefore came
    // from the limit, which ran ahead of that check.
    EXPECT_EQ(runTask(pair(pairBody(A), A, "10.0.0.2")).status, 404) << "another address";
}

TEST_F(PeerRoutes, ApprovedPairingAnswersTheOwnDescriptionAndANewTimeBasedId) {
    m_page->autoAnswer = true;
    const HttpReply reply = runTask(pair(pairBody(A, "peer-made-id"), A));
    ASSERT_EQ(reply.status, 200);
    ASSERT_EQ(m_page->shown.size(), 1);
    const FavoriteDevice candidate = m_page->shown.first();
    // The id is a UUID without its hyphens, 12 + 1 + 19 = 32 digits. The thirteenth digit is the
    // version, and 1 is the time-based one.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}1[0-9a-f]{19}$").match(candidate.id).hasMatch())
        << candidate.id.toStdString();
    EXPECT_EQ(candidate, (FavoriteDevice{candidate.id, A, "127.0.0.1", 5000, "Phone",
                                         DeviceType::android, "Pixel", "peer-made-id", true,
                                         false, std::nullopt, std::nullopt}));
    const auto body = replyJson(reply);
    // The reply carries this side's id, while the peer's own id went into the candidate. Each
    // device thus holds the id under which the other one stored it.
    EXPECT_EQ(body["pairId"], candidate.id.toStdString());
    EXPECT_EQ(body["info"]["alias"], "Desk");
    EXPECT_EQ(body["info"]["fingerprint"], testIdentity().fingerprint.toStdString());
    EXPECT_EQ(m_container.read<FavoritesProvider>().state(), QList<FavoriteDevice>{candidate})
        << "saved before the reply left";
    // The window was neither visible nor focused, so the request brought it up, and did so once.
    EXPECT_EQ(m_window->shown, 1);
    EXPECT_FALSE(pairingPending());
    EXPECT_EQ(logLines(), (QStringList{"[TCP] Received /PAIR from Phone, 127.0.0.1",
                                       "[TCP] Approved pairing with Phone, 127.0.0.1"}));
}

TEST_F(PeerRoutes, DeclinedPairingAnswers403AndOnlyTheFirstAnswerCounts) {
    // Not awaited yet: the handler is waiting for the page, and the checks below look at it in
    // that state.
    auto pending = pair(pairBody(A), A);
    ASSERT_EQ(m_page->shown.size(), 1);
    EXPECT_TRUE(pairingPending());
    answerPairingRequest(m_container, false);
    // Comes second and changes nothing, and neither does the approval that the page gives as it
    // closes. The reply is still the 403 of the first answer.
    answerPairingRequest(m_container, true);
    m_page->answerAndClose(true);
    const HttpReply reply = runTask(std::move(pending));
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(replyJson(reply), (Json{{"message", "Pairing request declined"}}));
    EXPECT_FALSE(pairingPending());
    EXPECT_EQ(logLines().last(), "[TCP] Declined pairing with Phone, 127.0.0.1");
}

TEST_F(PeerRoutes, WhilePendingTheSameDeviceGets429AndAnotherGets409) {
    auto pending = pair(pairBody(A), A);
    ASSERT_TRUE(pairingPending());
    EXPECT_EQ(m_server->state()->pairFingerprint, A);
    // Comes from another address and still gets the 429 of the same device: the pending pairing is
    // recognised by its fingerprint, not by where the request came from.
    const HttpReply same = runTask(pair(pairBody(A), A, "10.0.0.5"));
    const HttpReply other = runTask(pair(pairBody(B), B, "10.0.0.6"));
    EXPECT_EQ(same.status, 429);
    EXPECT_EQ(replyJson(same), (Json{{"message", "Blocked by another session"}}));
    EXPECT_EQ(other.status, 409);
    EXPECT_EQ(replyJson(other), (Json{{"message", "Blocked by another session"}}));
    EXPECT_EQ(m_page->shown.size(), 1);
    m_page->answerAndClose(true);
    EXPECT_EQ(runTask(std::move(pending)).status, 200);
    // The page will now refuse at once. The 403 that follows is thus the page's own answer, while
    // a slot still taken would have given 409.
    m_page->autoAnswer = false;
    EXPECT_EQ(runTask(pair(pairBody(B), B, "10.0.0.6")).status, 403) << "free again";
}

TEST_F(PeerRoutes, RepairingKeepsTheUsersChoicesAndDropsTheMonitor) {
    // The values differ from those of a fresh pairing: captures not allowed, the device hidden,
    // monitor 2 chosen and a name of the user's. What survives can then be told from what was set
    // anew.
    FavoriteDevice old{"old-id", A, "10.0.0.9", 5000, "Old name", DeviceType::android, "Pixel",
                       "old-pair", false, true, 2, "My phone"};
    runTask(m_container.read<FavoritesProvider>().dispatch(SaveFavoriteAction{old}));
    // Unpaired devices are blocked, but this record has a pairId, so the request gets through.
    m_blockUnpaired = true;
    m_page->autoAnswer = true;
    ASSERT_EQ(runTask(pair(pairBody(A, "new-pair"), A)).status, 200) << "a paired device may re-pair";
    const FavoriteDevice candidate = m_page->shown.first();
    EXPECT_NE(candidate.id, "old-id");
    EXPECT_EQ(candidate.pairId, "new-pair");
    EXPECT_EQ(candidate.alias, "Phone");
    EXPECT_FALSE(candidate.allowCapture);
    EXPECT_TRUE(candidate.hideDevice);
    EXPECT_EQ(candidate.editedAlias, "My phone");
    EXPECT_EQ(candidate.monitor, std::nullopt);
    // Comparing the whole list shows that the new record took the place of "old-id" and was not
    // added beside it.
    EXPECT_EQ(m_container.read<FavoritesProvider>().state(), QList<FavoriteDevice>{candidate});
}

TEST_F(PeerRoutes, AFingerprintSpelledInUpperCaseNamesTheSameRecord) {
    storePaired(A);
    // The body spells the fingerprint in upper case and the certificate in lower case. Both mean
    // the same device, and the lower-case form is the one that is listed and stored.
    ASSERT_EQ(hello(registerBody(A.toUpper(), 6000), A).status, 200);
    auto stored = m_container.read<FavoritesProvider>().state();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().ip, "127.0.0.1");
    EXPECT_EQ(stored.first().port, 6000);
    ASSERT_TRUE(m_nearby->deviceAt("127.0.0.1"));
    EXPECT_EQ(m_nearby->deviceAt("127.0.0.1")->fingerprint, A);

    m_page->autoAnswer = true;
    ASSERT_EQ(runTask(pair(pairBody(A.toUpper(), "new-pair"), A)).status, 200);
    stored = m_container.read<FavoritesProvider>().state();
    ASSERT_EQ(stored.size(), 1) << "the pairing replaced the record of that device";
    EXPECT_EQ(stored.first().fingerprint, A);
    EXPECT_EQ(stored.first().pairId, "new-pair");
}

TEST_F(PeerRoutes, WithoutThePageTheAnswerWaitsAtMost25Seconds) {
    // With no page mounted nobody can be asked, but the request still waits for an answer from
    // elsewhere.
    m_container.read<RootNavigatorProvider>().unmount();
    m_window->visible = m_window->focused = true; // in front already: left alone
    auto pending = pair(pairBody(A), A);
    m_timeline.advance(24s);
    EXPECT_TRUE(pairingPending());
    // 24 s and 1 s make the limit of 25 s, and the request ends as declined.
    m_timeline.advance(1s);
    const HttpReply reply = runTask(std::move(pending));
    EXPECT_EQ(reply.status, 403);
    EXPECT_FALSE(pairingPending());
    EXPECT_EQ(m_window->shown, 0);

    // An answer in time counts; one after the limit finds nothing to answer.
    auto answered = pair(pairBody(B), B);
    m_timeline.advance(20s);
    answerPairingRequest(m_container, true);
    EXPECT_EQ(runTask(std::move(answered)).status, 200);
    m_timeline.advance(300s);
    // Nothing waits any more, so this answer has to be dropped without leaving a handler or a
    // fingerprint behind.
    answerPairingRequest(m_container, true);
    EXPECT_FALSE(pairingPending());
}

TEST_F(PeerRoutes, AnUnansweredPageClosesAfter25Seconds) {
    auto pending = pair(pairBody(A), A);
    ASSERT_TRUE(m_page->open);
    m_timeline.advance(24s);
    EXPECT_TRUE(m_page->open);
    EXPECT_TRUE(pairingPending());
    // At 25 s the request closes the page itself. Nobody calls answerAndClose() in this test, so
    // the page can only have gone through dismiss().
    m_timeline.advance(1s);
    EXPECT_EQ(runTask(std::move(pending)).status, 403);
    EXPECT_FALSE(m_page->open) << "the page went with its request";
    EXPECT_FALSE(pairingPending());
}

TEST_F(PeerRoutes, ARequesterThatGoesTakesItsPageAndFreesTheSlotAtOnce) {
    auto pending = pair(pairBody(A), A);
    ASSERT_TRUE(m_page->open);
    // Tells the handler that the client has disconnected, as the server would for a real
    // connection. The timeline has not moved, so the end cannot come from the 25 s limit.
    lastPair->connection->markClosed();
    EXPECT_EQ(runTask(std::move(pending)).status, 403);
    EXPECT_FALSE(m_page->open);
    EXPECT_FALSE(pairingPending());
    // Another device asks at once and gets its page; the one that went may ask again.
    auto other = pair(pairBody(B), B, "10.0.0.6");
    EXPECT_EQ(m_page->shown.size(), 2);
    m_page->answerAndClose(true);
    EXPECT_EQ(runTask(std::move(other)).status, 200);
    // A asks again without any time having passed. After a refusal this would be a 403 for a
    // minute, so leaving must not be recorded as one.
    m_page->autoAnswer = true;
    EXPECT_EQ(runTask(pair(pairBody(A), A)).status, 200) << "going away is no refusal";
}

TEST_F(PeerRoutes, ARequestNoLongerOpenRaisesNoWindow) {
    m_window->visible = m_window->focused = false;
    const RequestPtr gone = request("/corvane/remote/pair", pairBody(A), A);
    // Closed before the handler starts, as when a client leaves while its request waits its turn.
    // No page is pushed for it either.
    gone->connection->markClosed();
    EXPECT_EQ(runTask(handlePair(routes(), values(), gone)).status, 403);
    EXPECT_EQ(m_window->shown, 0);
    EXPECT_TRUE(m_page->shown.isEmpty());
    EXPECT_FALSE(pairingPending());
}

TEST_F(PeerRoutes, AfterARefusalTheSameDeviceIsHeldBackForAMinute) {
    m_page->autoAnswer = false;
    ASSERT_EQ(runTask(pair(pairBody(A), A)).status, 403);
    ASSERT_EQ(m_page->shown.size(), 1);
    // The first request left the window visible. Resetting the flags makes sure that another raise
    // would be counted.
    m_window->visible = m_window->focused = false;
    const int raised = m_window->shown;
    // Held back: refused at once, no page and no window; other devices are not.
    for (const QString& fingerprint : {A, A.toUpper()}) {
        // The address is new and the second round spells the fingerprint in upper case. Neither
        // helps, because the refusal is remembered for the device itself.
        const HttpReply again = runTask(pair(pairBody(fingerprint), A, "10.0.0.7"));
        EXPECT_EQ(again.status, 403);
        EXPECT_EQ(replyJson(again), (Json{{"message", "Pairing request declined"}}));
    }
    EXPECT_EQ(m_page->shown.size(), 1);
    EXPECT_EQ(m_window->shown, raised);
    EXPECT_FALSE(pairingPending());
    m_page->autoAnswer = true;
    EXPECT_EQ(runTask(pair(pairBody(B), B, "10.0.0.6")).status, 200);

    // One left unanswered holds back as well; a minute later the device may ask again.
    m_page->autoAnswer.reset();
    // B was approved just before, so it is not held back and gets a page, which now stays without
    // an answer.
    auto unanswered = pair(pairBody(B), B, "10.0.0.6");
    m_timeline.advance(25s);
    EXPECT_EQ(runTask(std::move(unanswered)).status, 403);
    EXPECT_EQ(runTask(pair(pairBody(B), B, "10.0.0.6")).status, 403);
    // One page for A's refusal, one for B's approval and one for B's unanswered request. The
    // requests refused at once added none.
    EXPECT_EQ(m_page->shown.size(), 3);
    // For B exactly 60 s have passed since the refusal, for A 25 + 60 = 85 s, so both may ask
    // again.
    m_timeline.advance(60s);
    m_page->autoAnswer = true;
    EXPECT_EQ(runTask(pair(pairBody(A), A)).status, 200);
    EXPECT_EQ(runTask(pair(pairBody(B), B, "10.0.0.6")).status, 200);
}

TEST_F(PeerRoutes, AWindowFailureEndsThePairingAndFreesIt) {
    m_window->failing = true;
    // The exception leaves the handler, but the slot has to be freed on the way out, or later
    // pairings would find it taken. A may also ask again straight away, so the failure does not
    // count as a refusal.
    EXPECT_THROW(runTask(pair(pairBody(A), A)), AppError);
    EXPECT_FALSE(pairingPending());
    m_window->failing = false;
    m_page->autoAnswer = true;
    EXPECT_EQ(runTask(pair(pairBody(A), A)).status, 200);
}

TEST_F(PeerRoutes, NotifyChecksAndTheCaptureFailedNotice) {
    const FavoriteDevice paired = storePaired(A);
    FavoriteDevice unpaired = paired;
    // A second record, belonging to B and without a pairId. Its device presents the right
    // certificate and is still answered with 401.
    unpaired.id = "c-id";
    unpaired.fingerprint = B;
    unpaired.pairId.reset();
    runTask(m_container.read<FavoritesProvider>().dispatch(SaveFavoriteAction{unpaired}));
    m_nearby->setDiscoverable(false); // notify does not look at it

    struct Row {
        const char* name;
        QByteArray body;
        QString presented;
        int status;
        const char* message;
    };
    for (const Row& row : std::vector<Row>{
             {"too large", QByteArray(65'537, ' '), A, 413, "Request body too large"},
             {"no code", R"({"pairId":"a-id"})", A, 400, "Request body malformed"},
             {"unknown id", notifyBody("nobody", -1), A, 401, "Unpaired devices"},
             {"stored unpaired", notifyBody("c-id", -1), B, 401, "Unpaired devices"},
             {"code 0", notifyBody("a-id", 0), A, 200, "OK"},
         }) {
        const HttpReply reply = notify(row.body, row.presented);
        EXPECT_EQ(reply.status, row.status) << row.name;
        EXPECT_EQ(replyJson(reply), (Json{{"message", row.message}})) << row.name;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_notice->messages.isEmpty());
    // Three lines for five requests. The line is written after the body has been read and before
    // the record is looked up: the first two rows leave none, while the unknown and the unpaired
    // device do.
    EXPECT_EQ(logLines(), (QStringList{"[TCP] Received /NOTIFY:-1 from 127.0.0.1",
                                       "[TCP] Received /NOTIFY:-1 from 127.0.0.1",
                                       "[TCP] Received /NOTIFY:0 from 127.0.0.1"}));

    // Gives the record a name of the user's, to see that the notice uses it in place of the alias
    // "Phone".
    FavoriteDevice renamed = paired;
    renamed.editedAlias = "My phone";
    runTask(m_container.read<FavoritesProvider>().dispatch(SaveFavoriteAction{renamed}));
    // The failure ends the wait for that capture; a notify of another code does not.
    auto& awaited = m_container.read<PendingCapturesProvider>();
    awaited.expect("capture-1", "a-id", "My phone", "Phone");
    EXPECT_EQ(notify(notifyBody("a-id", 0), A).status, 200);
    // Code 0 is accepted with 200 but leaves the capture awaited; the failure code -1 is what ends
    // the wait.
    EXPECT_EQ(awaited.count(), 1);
    EXPECT_EQ(notify(notifyBody("a-id", -1), A).status, 200);
    EXPECT_EQ(awaited.count(), 0);
    EXPECT_TRUE(m_notice->messages.isEmpty()) << "shown after the reply";
    QCoreApplication::processEvents();
    EXPECT_EQ(m_notice->messages, QStringList{"My phone: Screen capture failed"});

    // A capture that already ended in the notice at its bound: its late failure notify is
    // answered but not shown a second time. One never awaited here is still shown.
    awaited.expect("capture-2", "a-id", "My phone", "Phone");
    // Lets the wait run out by itself, so the count is already 0 when the failure notify for
    // capture-2 arrives.
    m_timeline.advance(PendingCaptures::kAnswerBound);
    EXPECT_EQ(awaited.count(), 0);
    EXPECT_EQ(notify(notifyBody("a-id", -1, "capture-2"), A).status, 200);
    QCoreApplication::processEvents();
    // Still the one notice of capture-1. The next failure names capture-3, which was never
    // awaited, and is shown as the second.
    EXPECT_EQ(m_notice->messages.size(), 1);
    EXPECT_EQ(notify(notifyBody("a-id", -1, "capture-3"), A).status, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_notice->messages.size(), 2);

    m_container.read<RootNavigatorProvider>().unmount();
    // With nothing mounted there is no place for a notice. The peer still gets its 200, and the
    // number of messages stays at two.
    EXPECT_EQ(notify(notifyBody("a-id", -1), A).status, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_notice->messages.size(), 2);
}

TEST_F(PeerRoutes, ShowBringsTheWindowUpOnlyForTheTokenFromThisMachine) {
    struct Row {
        const char* name;
        QString remote;
        QString query;
        int status;
    };
    const QString token = QStringLiteral("token=") + QLatin1String(kAppIdentifier);
    for (const Row& row : std::vector<Row>{{"token from loopback", "127.0.0.1", token, 200},
                                           {"token from 127.0.0.2", "127.0.0.2", token, 200},
                                           {"wrong token", "127.0.0.1", "token=nope", 403},
                                           {"no token", "127.0.0.1", "", 403},
                                           {"token from the network", "192.168.1.20", token, 403},
                                           {"mapped loopback", "::ffff:127.0.0.1", token, 200}}) {
        // The counter runs on through the rows, so each row looks at the difference. An accepted
        // request raises the window even when it is already visible.
        const int shownBefore = m_window->shown;
        const HttpReply reply = runTask(
            handleShow(routes(), request("/corvane/remote/show", {}, std::nullopt, row.remote,
                                         row.query)));
        EXPECT_EQ(reply.status, row.status) << row.name;
        // Accepted and refused requests have the same empty object as their body; only the status
        // tells them apart.
        EXPECT_EQ(replyJson(reply), Json::object()) << row.name;
        EXPECT_EQ(m_window->shown - shownBefore, row.status == 200 ? 1 : 0) << row.name;
    }
    m_window->failing = true;
    EXPECT_EQ(runTask(handleShow(routes(), request("/corvane/remote/show", {}, std::nullopt,
                                                   "127.0.0.1", token)))
                  .status,
              200)
        << "a window failure is ignored";
}

// Real connections: the server keeps the fingerprint of the certificate each client presents.
class PeerRoutesTls : public PeerRoutes {
protected:
    // A null identity connects without a client certificate. An empty result covers a failed
    // connection, so tests can tell it from an answer that refuses the request.
    std::optional<RawReply> post(const TestIdentity* identity, const QByteArray& target,
                                 const QByteArray& body) {
        TlsTestClient client(kPort, identity);
        if (!client.connect())
            return std::nullopt;
        client.send(httpRequest("POST", target,
                                "content-type: application/json\r\ncontent-length: " +
                                    QByteArray::number(body.size()) + "\r\n",
                                body));
        return client.readReply();
    }
};

TEST_F(PeerRoutesTls, AClaimedFingerprintMustBeThePresentedCertificates) {
    const TestIdentity& a = testClientIdentity();
    const TestIdentity& b = testOtherClientIdentity();
    ASSERT_FALSE(b.certificatePem.isEmpty());
    // The connection itself succeeds with b's certificate. The refusal comes from the handler, as
    // JSON, because the body claims a's fingerprint.
    const auto refused = post(&b, "/corvane/remote/hello", registerBody(a.fingerprint));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->headers.value("content-type"), "application/json");
    EXPECT_EQ(replyJson(*refused),
              (Json{{"message", "The client certificate does not belong to the named device"}}));
    EXPECT_FALSE(m_nearby->deviceAt("127.0.0.1"));
    EXPECT_EQ(post(nullptr, "/corvane/remote/hello", registerBody(a.fingerprint))->status, 403)
        << "no certificate at all";

    const auto accepted = post(&a, "/corvane/remote/hello", registerBody(a.fingerprint));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(m_nearby->deviceAt("127.0.0.1")->fingerprint, a.fingerprint);

    // The page would approve at once, so the empty list of shown pages proves that the request
    // from b was stopped before reaching it.
    m_page->autoAnswer = true;
    EXPECT_EQ(post(&b, "/corvane/remote/pair", pairBody(a.fingerprint))->status, 403);
    EXPECT_TRUE(m_page->shown.isEmpty());
    const auto paired = post(&a, "/corvane/remote/pair", pairBody(a.fingerprint));
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->status, 200);
    EXPECT_EQ(replyJson(*paired)["pairId"], m_page->shown.first().id.toStdString());
}

TEST_F(PeerRoutesTls, NotifyFromAnotherCertificateThanTheNamedRecordsIsRefused) {
    const TestIdentity& a = testClientIdentity();
    const TestIdentity& b = testOtherClientIdentity();
    // Stored with the fingerprint of a's real certificate, so the handler's comparison runs on a
    // value taken from a TLS handshake.
    storePaired(a.fingerprint);
    const auto refused = post(&b, "/corvane/remote/notify", notifyBody("a-id", -1));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    const auto accepted = post(&a, "/corvane/remote/notify", notifyBody("a-id", -1));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(replyJson(*accepted), (Json{{"message", "OK"}}));
    // The notice follows the reply by way of the event loop, so it has to be given a turn before
    // the list is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_notice->messages, QStringList{"Phone: Screen capture failed"});
}

TEST_F(PeerRoutesTls, ShowOverTheWire) {
    // No certificate is given. The token and the loopback connection are enough for this route.
    TlsTestClient client(kPort);
    ASSERT_TRUE(client.connect());
    client.send(httpRequest("POST", QByteArray("/corvane/remote/show?token=") + kAppIdentifier));
    const auto reply = client.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "{}");
    EXPECT_EQ(m_window->shown, 1);
}

TEST_F(PeerRoutesTls, AClientThatLeavesBeforeTheAnswerLeavesNothingPending) {
    const TestIdentity& a = testClientIdentity();
    // The spy has to exist before the request is sent, or the signal could pass unseen.
    QSignalSpy pushed(m_page.get(), &FakePage::pushed);
    {
        TlsTestClient client(kPort, &a);
        ASSERT_TRUE(client.connect());
        const QByteArray body = pairBody(a.fingerprint);
        client.send(httpRequest("POST", "/corvane/remote/pair",
                                "content-length: " + QByteArray::number(body.size()) + "\r\n",
                                body));
        ASSERT_TRUE(pushed.wait(5000));
        // Created before the connection is dropped, so that a change of state during the abort is
        // recorded too. The loop below then waits at most 50 times 100 ms, about 5 s, and stops as
        // soon as nothing is pending.
        QSignalSpy stateChanged(m_server.get(), &NotifierBase::stateChanged);
        client.socket().abort();
        // The page goes with its requester, and the slot is free without an answer.
        for (int i = 0; i < 50 && pairingPending(); ++i)
            stateChanged.wait(100);
    }
    EXPECT_FALSE(pairingPending());
    EXPECT_FALSE(m_page->open);
    // A requester that leaves is logged like a refusal, although it is not held back afterwards:
    // the same device pairs again right below.
    EXPECT_EQ(logLines().last(), "[TCP] Declined pairing with Phone, 127.0.0.1");
    m_page->autoAnswer = true;
    const auto next = post(&a, "/corvane/remote/pair", pairBody(a.fingerprint));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200) << "the server goes on serving";
}

TEST_F(PeerRoutesTls, AServerRestartWhileAReplyIsPendingLeavesTheNewServerFree) {
    const TestIdentity& a = testClientIdentity();
    // Waiting for the page puts the restart at the moment when the old handler is suspended with
    // its reply still owed.
    QSignalSpy pushed(m_page.get(), &FakePage::pushed);
    TlsTestClient client(kPort, &a);
    ASSERT_TRUE(client.connect());
    const QByteArray body = pairBody(a.fingerprint);
    client.send(httpRequest("POST", "/corvane/remote/pair",
                            "content-length: " + QByteArray::number(body.size()) + "\r\n", body));
    ASSERT_TRUE(pushed.wait(5000));

    ASSERT_TRUE(runTask(m_server->restartServer("Desk", kPort)));
    EXPECT_FALSE(pairingPending()) << "the new server starts without the old pairing";
    // The restart also ends the old connection, so the waiting client is cut off and not left
    // without an answer.
    EXPECT_TRUE(client.waitClosed());

    // The page, still open, is answered and closed; the old handler ends without touching the
    // new server's state.
    m_page->answerAndClose(true);
    // Gives the old handler the chance to run to its end. It must not clear or set the pairing of
    // the server that took over.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pairingPending());
    m_page->autoAnswer = true;
    // Sent by the same device on a new connection. The 200 shows that the restarted server has a
    // free slot and does not hold the interrupted pairing against it.
    const auto next = post(&a, "/corvane/remote/pair", pairBody(a.fingerprint));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

#include "peer_routes_test.moc"
