// The peer link's screens through the real root: the pairing question of sendPairRequest to a
// test server on 127.0.0.1 (dismissed, nothing is sent), the receive follow-up popping a
// pushed page and showing its notice with "Show", the capture-failure notice, the missing
// permission notice whose "Settings" runs the given callback, and nothing shown after the root
// has gone.

#include "foundation/i18n/locale_settings.h"
#include "peer_link/requests/send_notifier.h"
#include "screens/root/root_screens.h"
#include "support/peer_request_fakes.h"
#include "support/root_fixture.h"
#include "support/test_identity.h"
#include "support/tls_test_server.h"
#include "texts/translations.h"

#include <QQmlComponent>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// The fixture starts the root first and then mounts its screens into the container. The tests read
// the same container's providers, so they reach the objects that act on this root.
class RootScreensTest : public test::RootFixture {
protected:
    void SetUp() override {
        start();
        mountRootScreens(container, *root);
    }
    RootNavigatorRegistry& registry() { return container.read<RootNavigatorProvider>(); }

    // As a member of the derived class it is destroyed before the members of RootFixture, which
    // the mounted screens refer to.
    ProviderContainer container;
};

// The device is taken by value, so the coroutine frame keeps its own copy. The notifier and the
// flag are references and must outlive the task. The flag turns true only when sendPairRequest has
// returned.
QCoro::Task<> runPair(SendNotifier& send, Device device, bool& done) {
    co_await send.sendPairRequest(device, true);
    done = true;
}

} // namespace

TEST_F(RootScreensTest, APairRequestAsksFirstAndADismissedSheetSendsNothing) {
    const auto peerIdentity = test::makeTestIdentity("peer");
    const auto ownIdentity = test::makeTestIdentity("own");
    test::TlsTestServer server(peerIdentity);
    ASSERT_TRUE(server.listen());
    auto registry = std::make_shared<FingerprintRegistry>(std::make_shared<ManualClock>());
    SendNotifier::Dependencies deps;
    deps.longClient = createHttpClient(
        2s, TlsIdentity::fromPem(ownIdentity.certificatePem, ownIdentity.privateKeyPem), registry);
    deps.registry = registry;
    deps.favorites = std::make_shared<test::FakeStore>();
    deps.ownDevice = [] { return Device(); };
    deps.ui = container.readShared<PeerRequestUiProvider>();
    SendNotifier send(deps);

    Device peer;
    peer.ip = "127.0.0.1";
    peer.port = server.port();
    peer.fingerprint = peerIdentity.fingerprint;
    peer.alias = "Desk";
    bool done = false;
    // The task is not awaited: it runs until the question suspends it, then control comes back
    // here so that the test can answer the sheet.
    runPair(send, peer, done);
    QObject* sheet = waitOpened("confirmSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->property("title").toString(), "Pair with Desk?");
    EXPECT_EQ(sheet->property("buttonLabel").toString(), "Send Pairing Request");
    EXPECT_FALSE(sheet->property("destructive").toBool());
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    settle();
    // Counts connections, not requests, so even a bare TLS handshake before the answer would fail
    // this.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_FALSE(notices().shown());
}

TEST_F(RootScreensTest, AReceiveFollowUpPopsThePagesAndOffersToShowTheScreenshot) {
    QQmlComponent component(root->engine());
    component.setData("import QtQuick\nItem {}", QUrl("qrc:/qt/qml/Glanceport/App/Blank.qml"));
    auto* page = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(page, nullptr);
    // component.create() leaves the page to the caller; with the root as its parent it is deleted
    // together with the root.
    page->setParent(root);
    bool pageDone = false;
    // The lambda captures nothing on purpose: its closure is a temporary that ends with this
    // statement, while the suspended coroutine goes on. Parameters live in the coroutine frame,
    // and the references among them point at objects that outlast the task.
    [](Navigator& navigation, QQuickItem* pushed, bool& done) -> QCoro::Task<> {
        co_await navigation.pushPage(pushed, PageTransition::none);
        done = true;
    }(navigation(), page, pageDone);

    ReceiveScreens& screens = container.read<ReceiveScreensProvider>();
    ASSERT_TRUE(screens.isRootMounted());
    int shows = 0;
    const auto texts = currentTranslations();
    screens.popToFirstRoute();
    screens.showInfoSnackBar(texts->notices().screenshotAdded(), texts->notices().show(),
                             [&] { ++shows; });
    settle();
    // pushPage completes when its page is popped, so this flag shows that popToFirstRoute ended
    // the waiting task and did not just hide the page.
    EXPECT_TRUE(pageDone);
    EXPECT_EQ(navigation().depth(), 0);
    EXPECT_EQ(notices().message(), "Screenshot added to Gallery");
    EXPECT_EQ(notices().actionLabel(), "Show");
    EXPECT_FALSE(notices().showCloseIcon());
    click(item("noticeAction"));
    EXPECT_EQ(shows, 1);
}

TEST_F(RootScreensTest, TheCaptureNoticesShowOnTheRoot) {
    const auto texts = currentTranslations();
    registry().errorNotice()->showErrorSnackBar(texts->captureErrors().captureFailed("Desk"));
    EXPECT_EQ(notices().message(), "Desk: Screen capture failed");
    EXPECT_EQ(notices().backgroundRole(), "error");

    int opened = 0;
    // The registry hands out a weak pointer, so it has to be locked before use; the last test
    // checks that it expires with the root.
    const auto captureNotices = registry().captureNotices().lock();
    ASSERT_NE(captureNotices, nullptr);
    captureNotices->showCapturePermissionMissing([&] { ++opened; });
    settle();
    EXPECT_EQ(notices().message(), "No screen capture permission");
    EXPECT_EQ(notices().actionLabel(), "Settings");
    EXPECT_EQ(notices().backgroundRole(), "error");
    click(item("noticeAction"));
    EXPECT_EQ(opened, 1);
}

TEST_F(RootScreensTest, NothingIsMountedOnceTheRootHasGone) {
    auto& ui = container.read<PeerRequestUiProvider>();
    auto& screens = container.read<ReceiveScreensProvider>();
    EXPECT_TRUE(ui.isRootMounted());
    // Destroying the window destroys the root too, so the raw pointer is cleared next. The two
    // references taken above stay valid because the container owns those objects, and they must
    // now report that no root is there.
    window.reset();
    root = nullptr;
    EXPECT_FALSE(ui.isRootMounted());
    EXPECT_FALSE(screens.isRootMounted());
    EXPECT_EQ(registry().errorNotice(), nullptr);
    EXPECT_TRUE(registry().captureNotices().expired());
    // A sheet asked for now answers none at once.
    EXPECT_EQ(test::runTask(ui.showConfirmSheet("t", "m", "b", false)), std::nullopt);
}
