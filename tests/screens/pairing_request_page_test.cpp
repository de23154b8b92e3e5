// The approval page on the real root, answering a pair request that a TLS client posts to the
// running server on 127.0.0.1: approve, decline and every other way out, the edit dialog under
// "Advanced", a requester that has gone before the approval, and the two layouts.

#include "foundation/devices/favorites_provider.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/window/main_window.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/routes/pairing_answer.h"
#include "peer_link/routes/peer_routes.h"
#include "peer_link/server/server_notifier.h"
#include "screens/devices/device_edit_dialog.h"
#include "screens/pairing/pairing_request_screen.h"
#include "screens/pairing/pairing_request_view_model.h"
#include "support/discovery_fakes.h"
#include "support/fake_main_window.h"
#include "support/gate.h"
#include "support/memory_stores.h"
#include "support/root_fixture.h"
#include "support/route_test_tools.h"
#include "support/tls_test_tools.h"
#include "support/view_harness.h"

using namespace gp;
using test::RawReply;
using test::TlsTestClient;

namespace {

// The server listens here and the test client connects here. Each test starts its own server on
// this same port, so the previous one must have stopped by then.
constexpr quint16 kPort = 41283;

// Reports itself as visible, focused and not minimized, and ignores every command, so a request
// arriving can't touch a real window.
class FrontWindow : public test::BoundlessWindow {
public:
    bool isVisible() const override { return true; }
    bool isMinimized() const override { return false; }
    bool isFocused() const override { return true; }
    void restore() override {}
    void showActive() override {}
    void focus() override {}
    void setSkipTaskbar(bool) override {}
    void hide() override {}
    void setPreventClose(bool) override {}
    void destroy() override {}
    void setBrightness(Brightness) override {}
};

// Holds the saved list's writes at a gate while one is set, so a test can act during a write.
class GatedFavoritesStore : public test::MemoryFavoritesStore {
public:
    // Not owned: the gate belongs to the test that sets it. While this is null, writes go straight
    // through.
    test::Gate* gate = nullptr;
    // The new list is taken by value and so lives in the coroutine while it waits. Until the gate
    // opens, the stored texts remain the old ones.
    QCoro::Task<> writeDeviceTexts(QStringList next) override {
        if (gate)
            co_await *gate;
        texts = std::move(next);
    }
};

class PairingPageTest : public test::RootFixture {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        // A skip in here leaves SetUp early and the test body does not run, but TearDown still
        // does, with no server or client made.
        if (test::testIdentity().certificatePem.isEmpty())
            GTEST_SKIP() << "openssl is needed to make test certificates";
        start();
        test::overrideServerBasics(container, 1);
        container.override<NearbyDevicesAccessProvider>(std::make_shared<PlainNearbyDevices>());
        container.override<FavoritesProvider>(std::make_shared<FavoritesNotifier>(store));
        container.override<MainWindowProvider>(std::make_shared<FrontWindow>());
        // The page's timers run on the fake timeline, so a test passes the answer limit by
        // advancing it and not by waiting.
        container.override<PairingTimersProvider>(
            std::make_shared<TimerFactory>(timeline.timerFactory()));
        container.override<BlockUnpairedProvider>(
            std::make_shared<std::function<bool()>>([] { return false; }));
        mountPairingRequestPage(container, *root);
        // The notifier takes the container, so it is made after the overrides above, and only then
        // can it be registered as the server provider itself. It shares the fake timeline as its
        // clock.
        server = std::make_shared<ServerNotifier>(container,
                                                  std::make_shared<test::TimelineClock>(timeline));
        container.override<ServerProvider>(server);
        ASSERT_TRUE(test::runTask(server->startServer("Desk", kPort)));
    }
    void TearDown() override {
        client.reset();
        // The root goes first: a page still open answers, and its request ends, while the
        // container they use still exists.
        RootFixture::TearDown();
        // Lets the work that was queued by closing the page and the connection run before the
        // server is stopped.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // There is no server when SetUp skipped or failed before making it.
        if (server)
            test::runTask(server->stopServer());
    }

    // Posts the pair request and waits for the page.
    void request(const QString& pairId = "peer-made-id", const QString& alias = "Phone") {
        // The client presents the same certificate whose fingerprint the request states below.
        // Calling this again replaces the previous client, which closes its connection.
        client = std::make_unique<TlsTestClient>(kPort, &test::testClientIdentity());
        ASSERT_TRUE(client->connect());
        const PairDto dto{RegisterDto{alias, "Pixel", DeviceType::android,
                                      test::testClientIdentity().fingerprint, 5000, "G10",
                                      std::nullopt},
                          pairId};
        const QByteArray body = QByteArray::fromStdString(toJson(dto).dump());
        client->send(test::httpRequest("POST", "/corvane/remote/pair",
                                       "content-type: application/json\r\n", body));
        // The reply is not read here: the server holds it back until the page is answered, so each
        // test reads it after acting on the page.
        ASSERT_TRUE(QTest::qWaitFor([this] { return showing("pairingRequestPage"); }, 10000));
        waitStackIdle();
    }
    Json replyBody(const RawReply& reply) { return Json::parse(reply.body.toStdString()); }
    QList<FavoriteDevice> saved() { return container.read<FavoritesProvider>().state(); }
    QString notice() {
        QObject* text = object("noticeMessage");
        return text ? text->property("text").toString() : QString();
    }
    // True while a pair request occupies the server's slot. A server without any state counts as
    // having none.
    bool pairingPending() {
        const auto state = server->state();
        return state && state->pairResponseHandler;
    }

    // Declared first and so destroyed last, after the client, the server and the store, some of
    // which are built on it.
    ProviderContainer container;
    std::shared_ptr<GatedFavoritesStore> store = std::make_shared<GatedFavoritesStore>();
    std::shared_ptr<ServerNotifier> server;
    std::unique_ptr<TlsTestClient> client;
};

} // namespace

TEST_F(PairingPageTest, ApproveSavesThePeersRecordAndAnswersItsNewId) {
    request();
    click(item("pairingApprove"));
    const auto reply = client->readReply(false, 10000);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    ASSERT_EQ(saved().size(), 1);
    const FavoriteDevice record = saved().first();
    // Two ids cross here: the record keeps the one the peer made, and the reply below carries the
    // record's own id back, so each side learns what the other calls the pairing.
    EXPECT_EQ(record.pairId, "peer-made-id");
    EXPECT_EQ(record.fingerprint, test::testClientIdentity().fingerprint);
    EXPECT_EQ(QString::fromStdString(replyBody(*reply)["pairId"].get<std::string>()), record.id);
    EXPECT_EQ(QString::fromStdString(replyBody(*reply)["info"]["alias"].get<std::string>()),
              "Desk");
    EXPECT_EQ(notice(), "Paired with Phone");
    EXPECT_EQ(navigation().depth(), 0);
}

TEST_F(PairingPageTest, DeclineAndEveryOtherWayOutAnswer403AndSaveNothing) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"decline", [this] { click(item("pairingDecline")); }},
        {"back", [this] { click(item("pairingBack")); }},
        {"escape", [this] { key(Qt::Key_Escape); }},
        {"popToFirstRoute", [this] { navigation().popToFirstRoute(); }},
    };
    // One server serves all four rounds, so each round must leave it ready for the next: the
    // answer read, the page gone, the slot free and the hold-back over.
    for (const auto& [name, leave] : ways) {
        request();
        leave();
        const auto reply = client->readReply(false, 10000);
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->status, 403) << name;
        EXPECT_EQ(replyBody(*reply), (Json{{"message", "Pairing request declined"}})) << name;
        EXPECT_TRUE(saved().isEmpty()) << name;
        waitStackIdle();
        // The reply can reach the client before the server has cleared its handler, and a new
        // request needs the slot to be free.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !pairingPending(); }, 5000)) << name;
        // A refused device is held back for a while: its next request would show no page.
        timeline.advance(kPairingHoldBack);
    }
}

TEST_F(PairingPageTest, AdvancedRenamesAndUnticksCaptureBeforeTheApproval) {
    request();
    click(item("pairingAdvanced"));
    waitOpened("deviceEditDialog");
    click(item("editNameButton"));
    settle();
    QQuickItem* field = item("editNameField");
    ASSERT_NE(field, nullptr);
    // The spaces around the name are there to be trimmed, as the checks below expect the bare
    // "Anna's phone".
    field->setProperty("text", "  Anna's phone  ");
    click(item("editAllowCapture"));
    settle();
    ASSERT_FALSE(item("editAllowCapture")->property("checked").toBool());
    savePngs("device-edit-dialog");
    click(item("editOk"));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return item("pairingDeviceName")->property("text") == "Anna's phone"; }, 5000));
    // The page already shows the new name, but the dialog may still be closing above it. Waiting
    // for it to go makes sure the next click reaches the page's button.
    ASSERT_TRUE(QTest::qWaitFor([this] { return object("deviceEditDialog") == nullptr; }, 5000));

    click(item("pairingApprove"));
    const auto reply = client->readReply(false, 10000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    ASSERT_EQ(saved().size(), 1);
    // The edit goes into its own field and the alias the peer sent stays as it was. The notice
    // prefers the edited name.
    EXPECT_EQ(saved().first().editedAlias, "Anna's phone");
    EXPECT_EQ(saved().first().alias, "Phone");
    EXPECT_FALSE(saved().first().allowCapture);
    EXPECT_EQ(notice(), "Paired with Anna's phone");
}

TEST_F(PairingPageTest, ARequesterThatGoesTakesThePageWithItAndFreesTheSlot) {
    request();
    // Drops the connection at once instead of closing it in order, like a device that vanishes
    // from the network. No answer is ever read in this round.
    client->socket().abort();
    client.reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !pairingPending() && !showing("pairingRequestPage"); }, 5000));
    waitStackIdle();
    EXPECT_EQ(navigation().depth(), 0);
    // Nobody refused this device, so unlike after a decline the next request needs no advance of
    // the timeline to get its page.
    EXPECT_TRUE(saved().isEmpty());
    // The next request, of any device, gets its page at once.
    request();
    click(item("pairingApprove"));
    const auto reply = client->readReply(false, 10000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

TEST_F(PairingPageTest, AnUnansweredPageClosesAfter25Seconds) {
    request();
    // Moves the fake time to the limit in one step. The requester then gets the same 403 as for a
    // decline.
    timeline.advance(kPairingAnswerLimit);
    const auto reply = client->readReply(false, 10000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !showing("pairingRequestPage"); }, 5000));
    waitStackIdle();
    EXPECT_EQ(navigation().depth(), 0);
    EXPECT_TRUE(saved().isEmpty());
}

TEST_F(PairingPageTest, ARequesterGoneDuringTheWriteGetsTheEarlierRecordBack) {
    // The earlier record has the fingerprint of the coming request but other ids, so the approval
    // replaces it, and a restored record can be told from a new one.
    FavoriteDevice earlier;
    earlier.id = "old-id";
    earlier.fingerprint = test::testClientIdentity().fingerprint;
    earlier.ip = "10.0.0.9";
    earlier.port = 5000;
    earlier.alias = "Phone";
    earlier.pairId = "old-pair";
    test::runTask(container.read<FavoritesProvider>().dispatch(SaveFavoriteAction{earlier}));
    test::Gate gate;
    // Set only after the record above is saved: with the gate in place that write would wait for
    // it, and runTask would not come back.
    store->gate = &gate;

    request();
    click(item("pairingApprove"));
    // One waiter means that the approval's write has begun and is held, so the requester is
    // dropped in the middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiting() == 1; }, 5000));
    client->socket().abort();
    client.reset();
    // The gate must stay shut until the server has noticed the loss, which shows as a handler that
    // is still there but no longer open. Opened sooner, the write could finish while the requester
    // still seemed present, and the pairing would go through.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const auto state = server->state();
            return state && state->pairResponseHandler && !state->pairResponseHandler->isOpen();
        },
        5000));
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return notice() == "Phone is offline"; }, 5000));
    // Compares whole records, so the old id, pair id and address must all be back and no second
    // entry may remain.
    EXPECT_EQ(saved(), QList<FavoriteDevice>{earlier});
    EXPECT_EQ(navigation().depth(), 0);
}

TEST_F(PairingPageTest, SixHundredPixelsAreCompactAndSevenHundredLarge) {
    EXPECT_TRUE(pairingPageCompact(600));
    EXPECT_FALSE(pairingPageCompact(700));
    request();
    // The page stays open while the window changes its height, so this also covers the switch from
    // one layout to the other with a request pending.
    for (const auto& [height, name] : {std::pair{600, "pairingCompact"}, {700, "pairingLarge"}}) {
        window->resize(820, height);
        ASSERT_TRUE(QTest::qWaitFor([&] { return object(name) != nullptr; }, 5000)) << name;
        settle();
        // The drawn pills, not the controls' boxes: at least 70 px compact and 100 px large.
        for (const char* button : {"pairingApprove", "pairingDecline"}) {
            auto* drawn = item(button)->property("background").value<QQuickItem*>();
            ASSERT_NE(drawn, nullptr) << button;
            EXPECT_GE(drawn->height(), height == 600 ? 70 : 100) << button << " at " << height;
        }
        savePngs(QString("pairing-request-page-%1").arg(height));
    }
    // The request is answered here, so that it does not stay pending into the teardown.
    click(item("pairingDecline"));
    ASSERT_TRUE(client->readReply(false, 10000));
}

TEST(DeviceEditModel, TheNameIsStoredTrimmedAndAnEmptyOneClearsTheEditedName) {
    FavoriteDevice record;
    record.alias = "Phone";
    record.editedAlias = "Old";
    // A value the dialog does not edit in this test, set so that the result can show it comes
    // through unchanged.
    record.monitor = 1;
    DeviceEditViewModel model(record, true);
    EXPECT_EQ(model.shownName(), "Old");
    model.startEditing();
    model.finishEditing("  New  ");
    EXPECT_EQ(model.result().editedAlias, "New");
    model.startEditing();
    // A name of spaces only is empty after trimming. It clears the edited name instead of storing
    // a blank one, and the shown name falls back to the peer's alias.
    model.finishEditing("   ");
    EXPECT_EQ(model.shownName(), "Phone");
    EXPECT_EQ(model.result().editedAlias, std::nullopt);
    model.setHideDevice(true);
    // "OK" while editing finishes the edit first; other fields stay.
    model.startEditing();
    // Takes the field's current text, so a name still being typed when "OK" is pressed is not
    // lost.
    model.accept("Desk");
    EXPECT_EQ(model.result().editedAlias, "Desk");
    EXPECT_TRUE(model.result().hideDevice);
    EXPECT_EQ(model.result().monitor, 1);

    DeviceEditViewModel phone(record, false);
    EXPECT_FALSE(phone.allowCapture());
}

// The request of a device named in mixed direction, in every locale at a phone's and a
// desktop's width: no label is cut. In Arabic the back control leads at the right with its
// arrow turned, the name keeps its order, and so does the notice that names it.
TEST_F(PairingPageTest, NoLabelIsCutInAnyLocaleAndArabicMirrorsAndKeepsTheNamesOrder) {
    request("peer-made-id", "Office-PC (2)");
    QStringList cut = sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    // The language changes while the page is open, so the page has to mirror itself in place, and
    // the approval below builds its notice in Arabic.
    test::runTask(localeSettings().setAppLocale(AppLocale::ar));
    settle();
    QQuickItem* back = item("pairingBack");
    EXPECT_GT(test::centreX(back), window->width() / 2);
    EXPECT_TRUE(test::iconMirrored(back));
    EXPECT_EQ(item("pairingDeviceName")->property("text").toString(), "Office-PC (2)");
    const QString pngs = test::ViewHarness::outputDir();
    EXPECT_TRUE(window->grabWindow().save(pngs + "/pairing-request-page-rtl.png"));
    click(item("pairingApprove"));
    ASSERT_TRUE(client->readReply(false, 10000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !notice().isEmpty(); }, 5000));
    settle();
    // The name is set apart in its own direction inside the Arabic sentence.
    EXPECT_TRUE(notice().contains(QStringLiteral("\u2068Office-PC (2)\u2069")))
        << notice().toStdString();
    EXPECT_TRUE(window->grabWindow().save(pngs + "/pairing-paired-notice-rtl.png"));
    // The locale settings are reached through a global function and outlast this fixture, so
    // English is put back for the tests that follow.
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
}
