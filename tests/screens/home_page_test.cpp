// The home page: its model's navigation, action buttons, error entry and restart, and the
// page's two layouts in a window narrowed and widened across 700 px.

#include "discovery/nearby/nearby_devices_provider.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/init_persistence.h"
#include "peer_link/requests/favorites_paired_device_store.h"
#include "screens/capture/capture_tab_view_model.h"
#include "screens/capture/scan_actions.h"
#include "screens/devices/device_screens.h"
#include "screens/home/home_page_view_model.h"
#include "screens/navigation/navigator.h"
#include "screens/shortcuts/app_shortcuts.h"
#include "support/fake_timeline.h"
#include "support/locale_sweep.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/view_harness.h"

#include <QMimeData>
#include <QPointer>
#include <QQmlComponent>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace gp;

namespace {

class Switch : public StateNotifier<bool> {
public:
    using StateNotifier::setState;
    using StateNotifier::StateNotifier;
};

// The model over recording fakes: every call it makes lands in `calls`.
struct HomeFixture : ::testing::Test {
    HomeTabNotifier homeTab;
    Switch serverRunning{true};
    StateNotifier<int> settings;
    int zoom = 0;
    double pixelRatio = 1;
    std::optional<bool> answer = true;
    bool restartFails = false;
    QStringList calls;
    // The capture tab's model, which the home's model takes; none unless a test makes one.
    QObject* captureTab = nullptr;
    std::unique_ptr<HomePageViewModel> model;

    void SetUp() override {
        HomePageViewModel::Dependencies deps;
        deps.homeTab = &homeTab;
        deps.server = &serverRunning;
        deps.galleryZoom = [this] { return zoom; };
        deps.setGalleryZoom = [this](int next) -> QCoro::Task<> {
            calls << QStringLiteral("zoom %1").arg(next);
            co_return;
        };
        deps.serverRunning = [this] { return serverRunning.state(); };
        deps.openQuickOptions = [this] { calls << "quick options"; };
        deps.addDevice = [this] { calls << "add device"; };
        deps.pushSettings = [this] { calls << "settings"; };
        deps.pushAbout = [this](QString icon) { calls << "about " + icon; };
        deps.devicePixelRatio = [this] { return pixelRatio; };
        deps.confirmRestart = [this]() -> QCoro::Task<std::optional<bool>> {
            calls << "sheet";
            co_return answer;
        };
        deps.restartServer = [this]() -> QCoro::Task<> {
            if (restartFails)
                throw std::runtime_error("Cannot listen on port 41283");
            calls << "restart";
            serverRunning.setState(true);
            co_return;
        };
        deps.quickScan = [this]() -> QCoro::Task<> {
            calls << "quick scan";
            co_return;
        };
        deps.showInfo = [this](QString text) { calls << "info " + text; };
        deps.showError = [this](QString text) { calls << "error " + text; };
        deps.importDroppedPaths = [this](QStringList uris) -> QCoro::Task<> {
            calls << "import " + uris.join(' ');
            co_return;
        };
        model = std::make_unique<HomePageViewModel>(std::move(deps), captureTab);
    }

    void settleEvents() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(HomeFixture, SelectingATabTellsTheNotifierAndShowsItsPageWhileOtherIndexesDoNothing) {
    model->selectHomeTab(2);
    EXPECT_EQ(homeTab.state(), HomeTab::devices);
    EXPECT_EQ(model->currentTab(), 2);
    EXPECT_EQ(model->actionButton(), "add");
    model->selectHomeTab(4);
    EXPECT_EQ(model->currentTab(), 4);
    EXPECT_EQ(model->bottomBarIndex(), 0);
    EXPECT_EQ(model->actionButton(), "");
    for (int outside : {-1, 5, 9})
        model->selectHomeTab(outside);
    EXPECT_EQ(model->currentTab(), 4);
    EXPECT_EQ(homeTab.state(), HomeTab::about);
}

TEST_F(HomeFixture, TheDrawerPushesSettingsAndAboutWhileThePanelShowsThemAsTabs) {
    struct Row {
        bool drawer;
        int index;
        double pixelRatio;
        int tab;
        QString call;
    };
    const Row rows[] = {
        {true, 1, 1, 1, ""},
        {true, 3, 1, 0, "settings"},
        {true, 4, 1, 0, "about assets/img/app_icon-256.png"},
        {true, 4, 1.5, 0, "about assets/img/app_icon-512.png"},
        {true, 4, 2, 0, "about assets/img/app_icon-512.png"},
        {true, 4, 3, 0, "about assets/img/app_icon-1024.png"},
        {false, 3, 1, 3, ""},
        {false, 4, 1, 4, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.drawer << " " << row.index << " " << row.pixelRatio);
        calls.clear();
        model->selectHomeTab(0);
        pixelRatio = row.pixelRatio;
        row.drawer ? model->chooseDrawerEntry(row.index) : model->choosePanelEntry(row.index);
        EXPECT_EQ(model->currentTab(), row.tab);
        EXPECT_EQ(calls, row.call.isEmpty() ? QStringList{} : QStringList{row.call});
    }
}

TEST_F(HomeFixture, OnlyTheCompactLayoutFallsBackFromSettingsToCapture) {
    model->selectHomeTab(3);
    model->settleLayout(false);
    EXPECT_EQ(model->currentTab(), 3);
    model->settleLayout(true);
    EXPECT_EQ(model->currentTab(), 0);
    EXPECT_EQ(homeTab.state(), HomeTab::capture);
    model->selectHomeTab(2);
    model->settleLayout(true);
    EXPECT_EQ(model->currentTab(), 2);
}

TEST_F(HomeFixture, EachTabsActionButtonDoesItsOwnThingAndTheGalleryHidesItWhileSelecting) {
    model->pressActionButton();
    model->selectHomeTab(2);
    model->pressActionButton();
    model->selectHomeTab(1);
    EXPECT_EQ(model->actionButton(), "zoomIn");
    model->pressActionButton();
    zoom = 1;
    emit settings.stateChanged();
    EXPECT_EQ(model->actionButton(), "zoomOut");
    model->pressActionButton();
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"quick options", "add device", "zoom 1", "zoom 0"}));

    model->setGallerySelecting(true);
    EXPECT_EQ(model->actionButton(), "");
    calls.clear();
    model->pressActionButton();
    settleEvents();
    EXPECT_TRUE(calls.isEmpty());
    model->setGallerySelecting(false);
    EXPECT_EQ(model->actionButton(), "zoomOut");
}

TEST_F(HomeFixture, TheErrorEntryWaitsForTheStartUpAndTheRestartClearsIt) {
    serverRunning.setState(false);
    EXPECT_FALSE(model->serverDown());
    model->setStartupDone();
    EXPECT_TRUE(model->serverDown());

    answer = std::nullopt;
    model->choosePanelEntry(5);
    settleEvents();
    EXPECT_EQ(calls, QStringList{"sheet"});
    EXPECT_TRUE(model->serverDown());

    calls.clear();
    answer = true;
    model->chooseDrawerEntry(6);
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"sheet", "restart", "info Server restarted", "quick scan"}));
    EXPECT_FALSE(model->serverDown());
}

TEST_F(HomeFixture, AFailedRestartShowsItsTextAndScansNothing) {
    serverRunning.setState(false);
    model->setStartupDone();
    restartFails = true;
    model->confirmServerRestart();
    settleEvents();
    EXPECT_EQ(calls, (QStringList{"sheet", "error Cannot listen on port 41283"}));
    EXPECT_TRUE(model->serverDown());
}

// The first format the drop holds gives its items.
TEST_F(HomeFixture, ADropImportsTheReadableURIsOrSaysThatNoneCouldBeAdded) {
    struct Row {
        QVariantMap data;
        QString call;
    };
    const QString failed = "error Failed to add images to Gallery";
    const Row rows[] = {
        {{{"text/uri-list",
           "file:///tmp/a.png\r\n# from the file manager\r\nfile:///tmp/b.jpg\r\n"}},
         "import file:///tmp/a.png file:///tmp/b.jpg"},
        {{{"public.file-url", "file:///tmp/e.png"}, {"text/uri-list", "file:///tmp/f.png"}},
         "import file:///tmp/e.png"},
        {{{"NativeShell_CF_15", "/tmp/c d.png\n/tmp/g.png"}},
         "import file:///tmp/c%20d.png file:///tmp/g.png"},
        {{}, failed},
        {{{"text/uri-list", "\r\n"}}, failed},
        {{{"text/plain", "file:///tmp/a.png"}}, failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call.toStdString());
        calls.clear();
        model->setDraggingOver(true);
        model->dropData(row.data);
        EXPECT_FALSE(model->draggingOver());
        EXPECT_TRUE(calls.isEmpty()) << "the completion ran inside the drop";
        settleEvents();
        EXPECT_EQ(calls, QStringList{row.call});
    }
}

class NoScans final : public ScanActions {
public:
    int quickScans = 0;
    QCoro::Task<> scanNow() override { co_return; }
    QCoro::Task<> smartScan() override { co_return; }
    QCoro::Task<> quickScan() override {
        ++quickScans;
        co_return;
    }
};

// The page itself, with the capture and devices tabs over the app's providers on a temporary
// home, this machine alone and no scans.
// Outlives the models and views made over it.
struct TabsEnvironment {
    test::TemporaryHome home;
    test::FakeTimeline timeline;
    ProviderContainer container;
};

struct HomeView : TabsEnvironment, HomeFixture {
    int ownCaptures = 0;
    std::shared_ptr<NoScans> scans = std::make_shared<NoScans>();
    std::unique_ptr<DevicesTabs> devicesTabs;
    test::ViewHarness harness{{699, 640}};
    QQuickItem* page = nullptr;

    void SetUp() override {
        PersistenceSetup setup;
        setup.preferencesFile = home.configDir() + "/glanceport/preferences.json";
        setup.credentials = makeKeyFileStore(home.configDir() + "/glanceport/key");
        container.override<PersistenceProvider>(test::runTask(initPersistence(setup)));
        container.override<DeviceRawInfoProvider>(
            std::make_shared<DeviceInfo>(DeviceInfo{DeviceType::mac, "macOS", 1}));
        NearbyDevicesNotifier::Dependencies nearby;
        nearby.timers = timeline.timerFactory();
        nearby.favorites = std::make_shared<FavoritesPairedDeviceStore>(
            [this] { return container.readShared<FavoritesProvider>(); });
        container.override<NearbyDevicesProvider>(std::make_shared<NearbyDevicesNotifier>(nearby));
        container.override<ScanActionsProvider>(scans);
        CaptureTabViewModel::Dependencies capture;
        capture.captureThisDevice = [this](bool, std::optional<int>, std::function<bool()>) {
            ++ownCaptures;
        };
        capture.openUrl = [](QString) {};
        capture.desktop = true;
        capture.clock = std::make_shared<test::TimelineClock>(timeline);
        captureTab = new CaptureTabViewModel(container, std::move(capture));
        HomeFixture::SetUp();
        devicesTabs = std::make_unique<DevicesTabs>(container, EditDeviceDialog{});
        page = harness.load(QUrl("qrc:/qt/qml/Glanceport/App/screens/home/HomePage.qml"),
                            {{"viewModel", QVariant::fromValue<QObject*>(&harness.theme())},
                             {"home", QVariant::fromValue<QObject*>(model.get())},
                             {"devicesTabs", QVariant::fromValue<QObject*>(devicesTabs.get())}});
        ASSERT_NE(page, nullptr);
        // In the app the root lays the page over the whole window; here the test does.
        page->setSize(harness.window().size());
    }

    QQuickItem* topBarItem(const QString& name) {
        return harness.item(name, harness.item("homeTopBar"));
    }
    bool showing(const QString& name) {
        QQuickItem* item = harness.item(name);
        return item && item->isVisible();
    }
    // What choosing an entry of the side panel's list reports.
    void choosePanelEntry(int index) {
        QMetaObject::invokeMethod(harness.item("homePanelList"), "activated", Q_ARG(int, index));
        settleEvents();
    }
    void resize(int width) {
        harness.window().resize(width, 640);
        page->setSize(QSizeF(width, 640));
        settleEvents();
        QTest::qWait(20);
        settleEvents();
    }
};

TEST_F(HomeView, SixHundredNinetyNineIsCompactAndSevenHundredHasTheSidePanel) {
    EXPECT_TRUE(showing("homeTopBar"));
    EXPECT_TRUE(showing("homeBottomBar"));
    EXPECT_FALSE(showing("homeSidePanel"));
    EXPECT_EQ(topBarItem("topBarTitle")->property("text").toString(), "Capture");
    EXPECT_EQ(topBarItem("topBarMenu")->property("tooltip").toString(), "Navigation bar");
    EXPECT_TRUE(showing("homeSettingsButton"));
    harness.savePngs("home-compact", true);

    resize(700);
    EXPECT_FALSE(showing("homeTopBar"));
    EXPECT_FALSE(showing("homeBottomBar"));
    EXPECT_TRUE(showing("homeSidePanel"));
    EXPECT_EQ(harness.item("homeActionButton")->property("text").toString(), "Quick Options");
    harness.savePngs("home-wide", true);
}

// The shell's bars, panel and action button in every locale at a phone's and a desktop's width:
// no label is cut. In Arabic the compact bar's menu control leads at the right, and the wide
// layout's side panel stands at the right.
TEST_F(HomeView, NoLabelIsCutInAnyLocaleAndArabicMirrorsTheShell) {
    const QStringList cut = test::sweepLabels(harness);
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
    harness.setLocale(AppLocale::ar);
    resize(390);
    harness.grab();
    EXPECT_GT(test::centreX(topBarItem("topBarMenu")), 195);
    resize(1000);
    harness.grab();
    EXPECT_GT(test::centreX(harness.item("homeSidePanel")), 500);
    harness.setLocale(AppLocale::en);
}

// Each tab shows its own page, titled by its label in the compact layout; the PNGs show them all.
TEST_F(HomeView, EveryTabShowsItsPageInBothLayouts) {
    const char* names[] = {"capture", "gallery", "devices", "settings", "about"};
    const char* labels[] = {"Capture", "Gallery", "Devices", "Settings", "About"};
    QQuickItem* pages = harness.item("homePages");
    for (const bool compact : {true, false}) {
        resize(compact ? 699 : 900);
        for (int tab = 0; tab < (compact ? 3 : 5); ++tab) {
            SCOPED_TRACE(names[tab]);
            model->selectHomeTab(tab);
            settleEvents();
            EXPECT_EQ(pages->property("currentIndex").toInt(), tab);
            for (const char* slot : {"captureTabSlot", "devicesTabSlot"}) {
                if (QQuickItem* loader = harness.item(slot); loader && loader->isVisible()) {
                    EXPECT_NE(loader->property("item").value<QObject*>(), nullptr) << slot;
                }
            }
            if (compact) {
                EXPECT_EQ(topBarItem("topBarTitle")->property("text").toString(), labels[tab]);
            }
            harness.savePngs(QString("home-%1-%2").arg(compact ? "compact" : "wide", names[tab]),
                             true);
        }
    }
}

// The capture tab outlives a visit to another tab: its cards are the same objects when it is
// shown again, hidden meanwhile (off the accessibility bus with it), and the visit asks for a
// quick scan only once the tab's last one is 20 s old.
TEST_F(HomeView, TheCaptureTabIsKeptAcrossVisitsAndScansAtMostEveryTwentySeconds) {
    const QPointer<QQuickItem> tab = harness.item("captureTab");
    const QPointer<QQuickItem> card = harness.item("card_this_device");
    ASSERT_TRUE(tab && card);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans->quickScans == 1; }, 5000));
    struct Visit {
        std::chrono::seconds after;
        int scans;
    };
    for (const Visit& visit :
         {Visit{std::chrono::seconds(5), 1}, Visit{std::chrono::seconds(14), 1},
          Visit{std::chrono::seconds(1), 2}, Visit{std::chrono::seconds(3), 2}}) {
        timeline.advance(visit.after);
        model->selectHomeTab(2);
        settleEvents();
        EXPECT_FALSE(card && card->isVisible()) << "the hidden tab still shows";
        model->selectHomeTab(0);
        settleEvents();
        ASSERT_TRUE(tab && card) << "the tab was built anew";
        EXPECT_EQ(harness.item("card_this_device"), card.data());
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(scans->quickScans, visit.scans) << visit.after.count() << " s later";
    }
}

TEST_F(HomeView, WideOnSettingsNarrowedLandsOnCaptureAfterTheFrame) {
    resize(900);
    choosePanelEntry(3);
    EXPECT_EQ(model->currentTab(), 3);
    EXPECT_FALSE(showing("homeActionButton"));
    harness.savePngs("home-wide-settings");
    resize(699);
    ASSERT_TRUE(harness.waitFor(model.get(), "currentTab", 0));
    EXPECT_EQ(topBarItem("topBarTitle")->property("text").toString(), "Capture");
}

TEST_F(HomeView, TheDrawersSettingsPushesThePageAndTheBarKeepsItsSelection) {
    harness.click(harness.item("navigationDestination1", harness.item("homeBottomBar")));
    EXPECT_EQ(model->currentTab(), 1);
    EXPECT_EQ(harness.item("homeActionButton")->property("text").toString(), "Zoom In");
    harness.click(topBarItem("topBarMenu"));
    QObject* drawer = harness.find("homeDrawer");
    ASSERT_TRUE(harness.waitFor(drawer, "position", 1.0));
    harness.savePngs("home-drawer");
    harness.click(harness.item("navigationEntry3", harness.item("homeDrawerList")));
    EXPECT_EQ(calls, QStringList{"settings"});
    EXPECT_EQ(model->currentTab(), 1);
    EXPECT_EQ(harness.item("homeBottomBar")->property("currentIndex").toInt(), 1);
    EXPECT_TRUE(harness.waitFor(drawer, "position", 0.0));

    model->setGallerySelecting(true);
    EXPECT_FALSE(showing("homeActionButton"));
}

// The navigation controls select nothing themselves: whichever of them chose the tab, all of
// them show it.
TEST_F(HomeView, TheBarAndTheDrawerFollowTheTabWhicheverControlChoseIt) {
    QQuickItem* bar = harness.item("homeBottomBar");
    QQuickItem* drawerList = harness.item("homeDrawerList");
    harness.click(harness.item("navigationDestination1", bar));
    harness.click(topBarItem("topBarMenu"));
    ASSERT_TRUE(harness.waitFor(harness.find("homeDrawer"), "position", 1.0));
    harness.click(harness.item("navigationEntry2", drawerList));
    EXPECT_EQ(model->currentTab(), 2);
    EXPECT_EQ(bar->property("currentIndex").toInt(), 2);
    harness.click(topBarItem("topBarMenu"));
    ASSERT_TRUE(harness.waitFor(harness.find("homeDrawer"), "position", 1.0));
    harness.click(harness.item("navigationEntry4", drawerList));
    EXPECT_EQ(drawerList->property("currentIndex").toInt(), 2) << "About is a pushed page here";
    model->selectHomeTab(0);
    EXPECT_EQ(bar->property("currentIndex").toInt(), 0);
    EXPECT_EQ(drawerList->property("currentIndex").toInt(), 0);
}

// Files dragged in from another program, as the window system hands them to the window.
TEST_F(HomeView, ADropFromAnotherProgramReachesTheGalleryImportInItsFileFormats) {
    resize(900);
    QMimeData data;
    data.setData("text/uri-list", "file:///tmp/a.png\r\nfile:///tmp/b%20c.jpg\r\n");
    data.setData("text/plain", "not a file");
    const QPoint at(450, 300);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, {});
    QCoreApplication::sendEvent(&harness.window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(model->draggingOver());
    EXPECT_TRUE(showing("homeDropOverlay"));
    EXPECT_EQ(harness.item("homeDropText")->property("text").toString(),
              "Add images to the Gallery");
    harness.savePngs("home-drop-overlay", true);

    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, {});
    QCoreApplication::sendEvent(&harness.window(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(model->draggingOver());
    settleEvents();
    EXPECT_EQ(calls, QStringList{"import file:///tmp/a.png file:///tmp/b%20c.jpg"});

    // Leaving without a drop takes the overlay away.
    QDragEnterEvent again(at, Qt::CopyAction, &data, Qt::NoButton, {});
    QCoreApplication::sendEvent(&harness.window(), &again);
    EXPECT_TRUE(model->draggingOver());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&harness.window(), &leave);
    EXPECT_FALSE(model->draggingOver());
}

// An image dragged from inside the app (a QML drag with the item as its source) is refused.
TEST_F(HomeView, ADragThatStartedInThisAppIsRefused) {
    QQmlComponent component(&harness.engine());
    component.setData(R"(
        import QtQuick
        Rectangle {
            width: 40; height: 40
            property bool dragging: false
            readonly property var dropTarget: Drag.target
            function dropIt() { return Drag.drop() }
            Drag.active: dragging
            Drag.hotSpot: Qt.point(20, 20)
            Drag.mimeData: ({"text/uri-list": "file:///tmp/a.png"})
        })",
                      QUrl("qrc:/InAppDrag.qml"));
    auto* image = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(image, nullptr) << component.errorString().toStdString();
    image->setParent(page);
    image->setParentItem(page);
    image->setPosition({300, 300});
    image->setProperty("dragging", true);
    settleEvents();
    EXPECT_TRUE(image->property("dropTarget").isNull());
    EXPECT_FALSE(model->draggingOver());
    EXPECT_FALSE(showing("homeDropOverlay"));
    QVariant action;
    QMetaObject::invokeMethod(image, "dropIt", Q_RETURN_ARG(QVariant, action));
    EXPECT_EQ(action.toInt(), int(Qt::IgnoreAction));
    settleEvents();
    EXPECT_TRUE(calls.isEmpty());
}

// Gallery tiles dragged back in through the window system (as the drag of another window of
// this app arrives: no source here) carry their ids, and are refused by those.
TEST_F(HomeView, TilesOfThisAppComingBackThroughTheWindowSystemAreRefused) {
    resize(900);
    QMimeData data;
    data.setData("text/uri-list", "file:///tmp/a.png\r\n");
    data.setData("application/x-glanceport-gallery-item-ids", "id-1");
    QDragEnterEvent enter(QPoint(450, 300), Qt::CopyAction, &data, Qt::NoButton, {});
    QCoreApplication::sendEvent(&harness.window(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(model->draggingOver());
    QDropEvent drop(QPoint(450, 300), Qt::CopyAction, &data, Qt::NoButton, {});
    QCoreApplication::sendEvent(&harness.window(), &drop);
    settleEvents();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(HomeView, AStoppedServerShowsTheBarsErrorButtonAndThePanelsErrorEntryOnly) {
    serverRunning.setState(false);
    model->setStartupDone();
    settleEvents();
    ASSERT_TRUE(showing("homeErrorButton"));
    EXPECT_EQ(harness.item("homeErrorButton")->property("tooltip").toString(), "Error");
    EXPECT_EQ(harness.item("navigationEntry5", harness.item("homeDrawerList")), nullptr);
    harness.savePngs("home-compact-server-error");

    resize(700);
    QQuickItem* entry = harness.item("navigationEntry5", harness.item("homePanelList"));
    ASSERT_NE(entry, nullptr);
    harness.savePngs("home-wide-server-error");
    choosePanelEntry(5);
    EXPECT_EQ(calls, (QStringList{"sheet", "restart", "info Server restarted", "quick scan"}));
    settleEvents();
    EXPECT_EQ(harness.item("navigationEntry5", harness.item("homePanelList")), nullptr);
}

} // namespace

namespace {

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

// A notice keeps clear of the page's bottom bar and action button: the room the page asks for
// reaches above both, in each layout.
TEST_F(HomeView, TheNoticeRoomCoversTheBottomBarAndTheActionButton) {
    for (const int width : {699, 900}) {
        SCOPED_TRACE(width);
        resize(width);
        const qreal noticeBottom = page->height() - page->property("noticeClearance").toReal();
        for (const char* name : {"homeBottomBar", "homeActionButton"}) {
            QQuickItem* control = harness.item(name);
            ASSERT_NE(control, nullptr) << name;
            if (control->isVisible()) {
                EXPECT_LE(noticeBottom, sceneRect(control).top()) << name;
            }
        }
    }
}

// The filter menu and the mode highlight at the default window size, left to right and right
// to left: the menu opens inside the window, and the highlight lies under the chosen mode.
TEST_F(HomeView, TheFilterMenuStaysInTheWindowAndTheModeHighlightUnderTheChosenMode) {
    for (const AppLocale locale : {AppLocale::en, AppLocale::ar}) {
        SCOPED_TRACE(locale == AppLocale::ar ? "ar" : "en");
        harness.setLocale(locale);
        resize(820);
        harness.window().resize(820, 680);
        page->setSize(QSizeF(820, 680));
        settleEvents();
        QQuickItem* filter = harness.item("filterButton");
        ASSERT_NE(filter, nullptr);
        harness.click(filter);
        QObject* menu = harness.find("filterMenu");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(harness.waitFor(menu, "opened", true));
        auto* frame = menu->property("background").value<QQuickItem*>();
        ASSERT_NE(frame, nullptr);
        const QRectF shown = sceneRect(frame);
        EXPECT_GE(shown.left(), 0);
        EXPECT_LE(shown.right(), 820) << shown.right();
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(harness.waitFor(menu, "visible", false));

        for (const int mode : {0, 1}) {
            static_cast<CaptureTabViewModel*>(captureTab)->selectMode(mode);
            settleEvents();
            QQuickItem* chosen = harness.item(mode == 0 ? "modeScreen" : "modeWindow");
            QQuickItem* highlight = harness.item("modeHighlight");
            ASSERT_TRUE(chosen && highlight);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return sceneRect(chosen).contains(sceneRect(highlight)); }, 2000))
                << "mode " << mode << ": highlight at " << sceneRect(highlight).x()
                << ", chosen at " << sceneRect(chosen).x();
        }
    }
    harness.setLocale(AppLocale::en);
    // Window chosen: the right-to-left picture shows the highlight under it, at the left.
    harness.savePngs("home-capture-window-mode", true);
}

// The keyboard on the capture tab's cards, with the app's keys on the window: a card shows that
// it has the focus, and Enter and Space both press it.
TEST_F(HomeView, EnterAndSpacePressTheFocusedCardWhichShowsItsFocus) {
    Navigator navigator(nullptr, nullptr, harness.engine(), harness.kit());
    AppShortcuts keys(navigator, &harness.window(), {});
    resize(900);
    QQuickItem* card = harness.item("card_this_device");
    ASSERT_NE(card, nullptr);
    const auto picture = [&] {
        const QRect place = sceneRect(card).toAlignedRect().adjusted(-6, -6, 6, 6);
        return harness.window().grabWindow().copy(place);
    };
    const QImage unfocused = picture();
    const QStringList reached = harness.tabTo(card);
    ASSERT_EQ(harness.window().activeFocusItem(), card) << reached.join(", ").toStdString();
    EXPECT_NE(picture(), unfocused) << "the focus does not show";
    int expected = 0;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(&harness.window(), key);
        settleEvents();
        EXPECT_EQ(ownCaptures, ++expected) << "key " << key;
    }
}

// At the narrowest window the capture tab scrolled to its end shows "Need help?" clear of the
// action button that floats over the tab.
TEST_F(HomeView, AtFourHundredPixelsTheTabsEndScrollsClearOfTheActionButton) {
    resize(400);
    QQuickItem* tab = harness.item("captureTab");
    ASSERT_NE(tab, nullptr);
    harness.click(harness.item("expandButton"));
    ASSERT_TRUE(harness.waitFor(harness.item("hiddenSection"), "opacity", 1.0));
    QQuickItem* help = harness.item("needHelpButton");
    QQuickItem* fab = harness.item("homeActionButton");
    ASSERT_TRUE(help && fab && fab->isVisible());
    // The end as laid out: a card whose title wraps may grow after a layout pass, and then the
    // content with it; on a busy machine the passes take a while to come.
    const auto clearAtTheEnd = [&] {
        const qreal top = tab->property("originY").toReal();
        tab->setProperty("contentY", std::max(top, top + tab->property("contentHeight").toReal() -
                                                       tab->height()));
        // Lays the window out now.
        harness.grab();
        return !sceneRect(help).intersects(sceneRect(fab));
    };
    EXPECT_TRUE(QTest::qWaitFor(clearAtTheEnd, 10000))
        << "help at " << sceneRect(help).bottom() << ", button from " << sceneRect(fab).top();
    harness.savePngs("home-capture-narrow-end");
}
