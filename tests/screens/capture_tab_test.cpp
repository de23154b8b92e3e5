// The capture tab's model over the app's providers with fakes for the scans and the capture of
// this machine: the cards' titles, displays and progress, the filter's bits, the placeholder's
// timing and the mode; then the tab, its hidden section, the filter menu and the options sheet
// drawn offscreen in light and dark.

#include "discovery/nearby/nearby_devices_provider.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/init_persistence.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/utils/link_addresses.h"
#include "peer_link/requests/favorites_paired_device_store.h"
#include "peer_link/server/server_notifier.h"
#include "screens/capture/capture_options_view_model.h"
#include "screens/capture/capture_tab_view_model.h"
#include "screens/capture/device_cards.h"
#include "screens/capture/scan_actions.h"
#include "support/fake_timeline.h"
#include "support/locale_sweep.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/view_harness.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Tests the capture tab from its model up to the drawn view, over a real provider container whose
// stored preferences live in a temporary home. CaptureTabEnv puts the fakes into the container and
// then builds the model, and a test feeds it devices through show() and favourites through
// store(). Scans and captures of this machine are only recorded, so a test reads which ones were
// asked for and with what. The model tests look at the card maps, and the view tests load the QML
// on the same model and work it through a ViewHarness.
class FakeScans final : public ScanActions {
public:
    QStringList calls;
    QCoro::Task<> scanNow() override {
        calls << "scanNow";
        co_return;
    }
    QCoro::Task<> smartScan() override {
        calls << "smartScan";
        co_return;
    }
    QCoro::Task<> quickScan() override {
        calls << "quickScan";
        co_return;
    }
};

// One request to capture this machine, as the model passed it on; display counts from 0.
struct OwnCapture {
    bool windowMode = false;
    std::optional<int> display;
};

// Builds a device as discovery would report it. The fingerprint comes from the name, so "Desk"
// gives "desk-fp", which is also the key of its card; two peers of one name would share a card
// key.
Device peer(const QString& name, DeviceType type = DeviceType::mac,
            std::optional<int> monitors = std::nullopt) {
    // Runs on across tests in the same process, so each peer gets an address of its own but no
    // test can count on a certain one. A transfer is matched to its card by this address.
    static int next = 1;
    Device d;
    d.ip = "10.0.0." + QString::number(next++);
    d.port = 41283;
    d.fingerprint = name.toLower() + "-fp";
    d.alias = name;
    d.deviceModel = "Model " + name;
    d.deviceType = type;
    d.monitorCount = monitors;
    return d;
}

// The favourite that belongs to a device, tied to it by the fingerprint. Passing nullopt as pairId
// gives a device that is saved but not paired, and monitor is the stored display, counted from 0.
FavoriteDevice recordOf(const Device& device, std::optional<QString> pairId = "pair",
                        std::optional<int> monitor = std::nullopt) {
    FavoriteDevice r;
    r.id = device.alias + "-id";
    r.fingerprint = device.fingerprint;
    r.ip = device.ip;
    r.port = device.port;
    r.alias = device.alias;
    r.deviceType = device.deviceType;
    r.pairId = std::move(pairId);
    r.monitor = monitor;
    return r;
}

// The tab's model over the providers; a test may need a second one with other devices.
struct CaptureTabEnv {
    // The container as the app builds it over a temporary home, this machine with `monitors`
    // displays and the stored preferences given.
    void start(std::optional<int> monitors = 1, bool desktop = true,
               std::function<void(PersistenceService&)> stored = {}) {
        PersistenceSetup setup;
        setup.preferencesFile = home.configDir() + "/glanceport/preferences.json";
        setup.credentials = makeKeyFileStore(home.configDir() + "/glanceport/key");
        auto persistence = test::runTask(initPersistence(setup));
        // Preferences are written before the model exists, because it takes its capture mode from
        // them when it is built.
        if (stored)
            stored(*persistence);
        c.override<PersistenceProvider>(persistence);
        c.override<DeviceRawInfoProvider>(
            std::make_shared<DeviceInfo>(DeviceInfo{DeviceType::mac, "macOS", monitors}));
        NearbyDevicesNotifier::Dependencies nearbyDeps;
        // Discovery timers run on the fake timeline, so none of them fires by itself during a
        // test.
        nearbyDeps.timers = timeline.timerFactory();
        // The favourites are looked up in the container at each call and not here, while the
        // container is still being set up.
        nearbyDeps.favorites = std::make_shared<FavoritesPairedDeviceStore>(
            [this] { return c.readShared<FavoritesProvider>(); });
        c.override<NearbyDevicesProvider>(std::make_shared<NearbyDevicesNotifier>(nearbyDeps));
        c.override<ScanActionsProvider>(scans);

        CaptureTabViewModel::Dependencies deps;
        deps.captureThisDevice = [this](bool windowMode, std::optional<int> display,
                                        std::function<bool()> mounted) {
            ownCaptures << OwnCapture{windowMode, display};
            // The model must still report itself as present at the moment it asks for the capture.
            EXPECT_TRUE(mounted());
        };
        deps.openUrl = [this](QString url) { openedUrls << url; };
        deps.desktop = desktop;
        // Built last, when the overrides above are in place in the container it is given.
        model = std::make_unique<CaptureTabViewModel>(c, std::move(deps));
    }

    void show(const Device& device) {
        c.read<NearbyDevicesProvider>().registerNearbyDevice(device);
    }
    // Runs the save to its end, so the record is in the provider's state when this returns.
    void store(FavoriteDevice record) {
        test::runTask(c.read<FavoritesProvider>().dispatch(SaveFavoriteAction{std::move(record)}));
    }
    SettingsNotifier& settings() { return c.read<SettingsProvider>(); }

    // Finds a card by its key in the visible or the hidden list. A missing card fails the test but
    // returns an empty map, so the checks after it still run and report.
    QVariantMap card(const QString& key, bool hidden = false) const {
        for (const QVariant& entry : hidden ? model->hiddenCards() : model->cards())
            if (entry.toMap().value("key").toString() == key)
                return entry.toMap();
        ADD_FAILURE() << "no card " << key.toStdString();
        return {};
    }
    // The model's calls take a position among the visible cards, not a key. Positions shift when
    // devices come or are hidden, so look one up just before using it; -1 means no such card.
    int indexOf(const QString& key) const {
        const auto cards = model->cards();
        for (int i = 0; i < cards.size(); ++i)
            if (cards[i].toMap().value("key").toString() == key)
                return i;
        return -1;
    }
    // One field of each card as text, in the order shown, which lets a test compare order and
    // content at once.
    QStringList column(const char* field, bool hidden = false) const {
        QStringList out;
        for (const QVariant& entry : hidden ? model->hiddenCards() : model->cards())
            out << entry.toMap().value(field).toString();
        return out;
    }
    QString displayOf(const QString& key) const {
        return card(key).value("displayLabel").toString();
    }

    // Destruction runs in reverse order: the model goes first, then the container it works on,
    // then the timeline that supplies the timers, and the home last. Keep the model at the end.
    test::TemporaryHome home;
    test::FakeTimeline timeline;
    ProviderContainer c;
    std::shared_ptr<FakeScans> scans = std::make_shared<FakeScans>();
    QList<OwnCapture> ownCaptures;
    QStringList openedUrls;
    std::unique_ptr<CaptureTabViewModel> model;
};

// Inherits the environment, so a test uses its members directly and can still make a second,
// separate CaptureTabEnv when it needs another set of displays or preferences.
class CaptureTabTest : public ::testing::Test, public CaptureTabEnv {
protected:
    // The tab's view on this test's model, filling the harness's window.
    QQuickItem* loadTab(test::ViewHarness& harness) {
        // Gives the view the window's size by hand, since a loaded item does not follow its window
        // by itself. Returns null when loading fails, which the callers assert on.
        QQuickItem* view =
            harness.load(QUrl("qrc:/qt/qml/Glanceport/App/screens/capture/CaptureTab.qml"),
                         {{"viewModel", QVariant::fromValue<QObject*>(model.get())}});
        if (view)
            view->setSize(harness.window().size());
        return view;
    }
    // The options sheet shown over a host that it covers, as it covers the root in the app.
    static QQuickItem* loadOptionsSheet(test::ViewHarness& harness,
                                        CaptureOptionsViewModel& options) {
        // The sheet is made visible at once and opens by itself, so callers wait for its opened
        // property before they click in it.
        return harness.loadText(R"(
            import QtQuick
            import Glanceport.App
            Item {
                required property var kit
                required property var viewModel
                anchors.fill: parent
                CaptureOptionsSheet { kit: parent.kit; viewModel: parent.viewModel; navigator: null; visible: true }
            })",
                                {{"viewModel", QVariant::fromValue<QObject*>(&options)}});
    }
};

} // namespace

TEST(DeviceCardRules, ProgressIsTheReceivedShareOfTheSessionFromTheCardsAddress) {
    ProgressNotifier progress;
    ReceiveSessionState session;
    session.sessionId = "s1";
    session.sender.ip = "10.0.0.5";
    const auto file = [](const QString& id, qint64 size, FileStatus status = FileStatus::queue) {
        ReceivingFile f;
        f.file.id = id;
        f.file.size = size;
        f.status = status;
        return f;
    };
    struct Row {
        const char* name;
        QList<ReceivingFile> files;
        QMap<QString, double> shares;
        QString ip;
        std::optional<double> expected;
    };
    // The received bytes are rounded per file and divided by the total. Half of 3 bytes is 1.5,
    // which counts as 2 and gives 2/3. The skipped file's 6 bytes are left out, so 4 of 4 is
    // complete, and a total of 0 gives 0 instead of dividing by it.
    const std::vector<Row> rows = {
        {"half of 3 bytes rounds up", {file("a", 3)}, {{"a", 0.5}}, "10.0.0.5", 2.0 / 3.0},
        {"a skipped file counts in no total",
         {file("a", 4), file("b", 6, FileStatus::skipped)},
         {{"a", 1.0}},
         "10.0.0.5",
         1.0},
        {"all sizes 0", {file("a", 0), file("b", 0)}, {{"a", 1.0}}, "10.0.0.5", 0.0},
        {"a session from another address", {file("a", 3)}, {{"a", 1.0}}, "10.0.0.6", std::nullopt},
    };
    for (const Row& row : rows) {
        // The session and the progress are shared by the rows, and the rows reuse file ids, so
        // both are emptied first or a row would see what the one before it left.
        session.files.clear();
        for (const auto& f : row.files)
            session.files.insert(f.file.id, f);
        progress.removeSessionProgress("s1");
        for (auto it = row.shares.begin(); it != row.shares.end(); ++it)
            progress.setProgress("s1", it.key(), it.value());
        const auto shown = receiveProgress(session, progress, row.ip);
        // Has to stop the test on a mismatch, because the expected value is dereferenced below
        // whenever a share is shown.
        ASSERT_EQ(shown.has_value(), row.expected.has_value()) << row.name;
        if (shown) {
            EXPECT_DOUBLE_EQ(*shown, *row.expected) << row.name;
        }
    }
    EXPECT_EQ(receiveProgress(std::nullopt, progress, "10.0.0.5"), std::nullopt);
}

TEST_F(CaptureTabTest, TitlesMarkUnpairedDevicesAndThisMachinesCardComesLast) {
    start();
    const Device renamed = peer("Renamed"), named = peer("Named"), unknown = peer("Stranger");
    const Device unpaired = peer("Waiting");
    FavoriteDevice edited = recordOf(renamed);
    // A name the user edited wins over both the stored and the announced one.
    edited.editedAlias = "Office";
    store(edited);
    FavoriteDevice stored = recordOf(named);
    // Without an edited name the stored one is shown, not the "Named" that the device announces.
    stored.alias = "Saved name";
    store(stored);
    // Saved without a pair id, so it carries the star like a device that was never saved.
    store(recordOf(unpaired, std::nullopt));
    // The stranger is found first, yet its card comes after the saved ones, which keep the order
    // in which they were stored.
    for (const Device& d : {unknown, renamed, named, unpaired})
        show(d);

    EXPECT_EQ(column("title"),
              (QStringList{"Office", "Saved name", "Waiting *", "Stranger *", "This Device"}));
    // This machine's card has no network address to show: its address line holds the device name
    // from the settings, and its model line comes from the raw device info.
    const QVariantMap own = card(kThisDeviceFingerprint);
    EXPECT_EQ(own.value("address").toString(), settings().state().deviceName);
    EXPECT_EQ(own.value("model").toString(), "macOS");
    EXPECT_TRUE(own.value("paired").toBool());
}

TEST_F(CaptureTabTest, ThisMachinesCardFollowsALanguagePickedLater) {
    start();
    test::runTask(localeSettings().setAppLocale(AppLocale::de));
    // Read while German is set but compared only after English is back, so that a failure here
    // cannot leave the language changed for the other tests.
    const QString german = column("title").value(0);
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
    EXPECT_EQ(german, "Dieses Gerät");
    EXPECT_EQ(column("title"), QStringList{"This Device"});
}

TEST_F(CaptureTabTest, ThisMachinesDisplayButtonStepsThroughItsDisplays) {
    start(1);
    // With a single display there is nothing to choose, so the label is empty and not "1:".
    EXPECT_EQ(displayOf(kThisDeviceFingerprint), "");

    // The number of displays is fixed when an environment starts, so three displays need a second
    // one.
    CaptureTabEnv three;
    three.start(3);
    const int own = three.indexOf(kThisDeviceFingerprint);
    QStringList shown{three.displayOf(kThisDeviceFingerprint)};
    // The third press goes past the last display and wraps around to the first. Labels count from
    // 1, the stored index from 0.
    for (int press = 0; press < 3; ++press) {
        test::runTask(three.model->stepDisplay(false, own));
        shown << three.displayOf(kThisDeviceFingerprint);
    }
    EXPECT_EQ(shown, (QStringList{"1:", "2:", "3:", "1:"}));

    three.model->tapCard(false, own);
    ASSERT_EQ(three.ownCaptures.size(), 1);
    EXPECT_FALSE(three.ownCaptures[0].windowMode);
    // The tap uses the display the button stands at: after the wrap this is index 0, labelled
    // "1:".
    EXPECT_EQ(three.ownCaptures[0].display, 0);
}

TEST_F(CaptureTabTest, APeersStoredDisplayIsClampedToItsCountAndTheStepIsStored) {
    start();
    const Device desk = peer("Desk", DeviceType::windows, 2);
    const Device single = peer("Single", DeviceType::mac, 1);
    const Device unsaved = peer("Unsaved", DeviceType::mac, 3);
    // Display 3 does not exist on a peer with two, whose indexes are 0 and 1. The card then goes
    // to the first display and not to the last one.
    store(recordOf(desk, "pair", 3));
    store(recordOf(single, "pair", 0));
    for (const Device& d : {desk, single, unsaved})
        show(d);

    EXPECT_EQ(displayOf(desk.fingerprint), "1:");
    EXPECT_EQ(displayOf(single.fingerprint), "");
    // Three displays but no saved record: there is nowhere to keep a choice, and no display is
    // offered.
    EXPECT_EQ(displayOf(unsaved.fingerprint), "");

    // Steps on from the display shown, index 0, and not from the stored 3, so 1 is stored and "2:"
    // is shown.
    test::runTask(model->stepDisplay(false, indexOf(desk.fingerprint)));
    EXPECT_EQ(c.read<FavoritesProvider>().state().first().monitor, 1);
    EXPECT_EQ(displayOf(desk.fingerprint), "2:");
}

TEST_F(CaptureTabTest, TheModeStartsFromTheStoreATapStoresItAndWindowModeHasNoDisplays) {
    struct Row {
        qint64 stored;
        int expected;
    };
    // Only 1 is window mode; any other number tried here, above or below the range, starts as
    // screen mode. Each row needs a fresh environment because the mode is read at the start.
    for (const Row row : {Row{1, 1}, Row{0, 0}, Row{7, 0}, Row{-1, 0}}) {
        CaptureTabEnv t;
        t.start(2, true,
                [&](PersistenceService& p) { test::runTask(p.storeCaptureMode(int(row.stored))); });
        EXPECT_EQ(t.model->captureMode(), row.expected) << row.stored;
    }

    start(2);
    const Device desk = peer("Desk", DeviceType::mac, 2);
    store(recordOf(desk, "pair", 1));
    show(desk);
    EXPECT_EQ(displayOf(desk.fingerprint), "2:");
    // One change has to arrive in three places: the model, the settings state and the stored
    // preferences.
    test::runTask(model->changeMode(1));
    EXPECT_EQ(model->captureMode(), 1);
    EXPECT_EQ(settings().state().captureMode, 1);
    EXPECT_EQ(c.read<PersistenceProvider>().getCaptureMode(), 1);
    // Both machines have two displays, but a window is not picked by display, so both labels go
    // away.
    EXPECT_EQ(column("displayLabel"), (QStringList{"", ""}));

    model->tapCard(false, indexOf(kThisDeviceFingerprint));
    ASSERT_EQ(ownCaptures.size(), 1);
    EXPECT_TRUE(ownCaptures[0].windowMode);
}

TEST_F(CaptureTabTest, TheStartRunsAQuickScanThenStoresTheMode) {
    // A stored mode that is neither screen nor window starts as screen and is stored so.
    start(1, true, [](PersistenceService& p) { test::runTask(p.storeCaptureMode(7)); });
    EXPECT_EQ(model->captureMode(), 0);
    model->started();
    // The mode is stored asynchronously after the start, so the test waits for the settings to
    // show it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().state().captureMode == 0; }, 5000));
    EXPECT_EQ(scans->calls, QStringList{"quickScan"});
    EXPECT_EQ(c.read<PersistenceProvider>().getCaptureMode(), 0);

    // Asking for a refresh runs the full scanNow, while the start only ran the quick scan. The
    // list holds both in order, with nothing in between.
    model->refresh();
    EXPECT_EQ(scans->calls, (QStringList{"quickScan", "scanNow"}));
    model->openHelp();
    EXPECT_EQ(openedUrls, QStringList{QString::fromLatin1(kUserGuideUrl)});
}

TEST_F(CaptureTabTest, TheFilterFlipsOneTypeAndKeepsEveryOtherStoredBit) {
    // Two bits that belong to neither card in this test, so both cards stay visible. They must
    // survive each flip below.
    start(1, true, [](PersistenceService& p) { test::runTask(p.storeHideDeviceTypes(1 | 16)); });
    const Device mac = peer("Mac");
    store(recordOf(mac));
    show(mac);
    EXPECT_EQ(column("key"), (QStringList{mac.fingerprint, kThisDeviceFingerprint}));

    // The mac type is bit 4: 17 with 4 added is 21, in the settings and in the store alike.
    test::runTask(model->flipFilter(DeviceType::mac));
    EXPECT_EQ(settings().state().hideDeviceTypes, 21);
    EXPECT_EQ(c.read<PersistenceProvider>().getHideDeviceTypes(), 21);
    test::runTask(model->flipFilter(DeviceType::thisDevice));
    EXPECT_EQ(settings().state().hideDeviceTypes, 21 | 64);
    EXPECT_TRUE(model->cards().isEmpty());

    // Both moved to the hidden section, this machine's card last.
    EXPECT_TRUE(model->hiddenCards().isEmpty());
    // The hidden list stays empty until its section is opened, even when cards are waiting for it.
    model->toggleHidden();
    EXPECT_EQ(column("key", true), (QStringList{mac.fingerprint, kThisDeviceFingerprint}));
    QStringList shown;
    for (const QVariant& entry : model->filterEntries())
        shown << entry.toMap().value("label").toString() + "=" +
                     entry.toMap().value("shown").toString();
    EXPECT_EQ(shown, (QStringList{"Mac=false", "Windows=true", "This Device=false"}));

    // Flipping again clears only its own bit: 85 without 4 is 81, which is 17 and 64.
    test::runTask(model->flipFilter(DeviceType::mac));
    EXPECT_EQ(settings().state().hideDeviceTypes, 17 | 64);
}

TEST_F(CaptureTabTest, ThePlaceholderShowsAtOnceOnAnEmptyListAndSlidesInAboveCards) {
    // Not started as a desktop, so there is no card for this machine and the list is really empty.
    start(1, false);
    EXPECT_TRUE(model->placeholderShown());
    EXPECT_EQ(model->placeholderDuration(), 0);
    // No view is loaded here, so the test itself tells the model that a frame was drawn; the next
    // change is then judged against what that frame showed.
    model->frameDone();

    const Device desk = peer("Desk");
    show(desk);
    EXPECT_FALSE(model->placeholderShown());
    EXPECT_EQ(model->placeholderDuration(), 0) << "from an empty list";
    model->frameDone();

    // Now a card was already on show in the last frame, so the placeholder slides in over 500 ms
    // instead of appearing at once.
    c.read<NearbyDevicesProvider>().setScanningNow(true);
    EXPECT_TRUE(model->placeholderShown());
    EXPECT_EQ(model->placeholderDuration(), 500);

    CaptureTabEnv own;
    own.start(1, true);
    EXPECT_FALSE(own.model->placeholderShown()) << "this machine's card counts";
}

TEST_F(CaptureTabTest, ACardShowsTheProgressOfTheSessionItSends) {
    start();
    const Device desk = peer("Desk"), other = peer("Other");
    store(recordOf(desk));
    show(desk);
    show(other);
    ServerState state;
    state.session = ReceiveSessionState{};
    state.session->sessionId = "s1";
    // The sender's address is what ties the session to a card; the session says nothing of
    // fingerprints here.
    state.session->sender.ip = desk.ip;
    ReceivingFile file;
    file.file.id = "f";
    file.file.size = 4;
    state.session->files.insert("f", file);
    c.read<ServerProvider>().setState(state);
    c.read<ProgressProvider>().setProgress("s1", "f", 0.25);

    EXPECT_DOUBLE_EQ(card(desk.fingerprint).value("progress").toDouble(), 0.25);
    // -1 stands for no transfer, which keeps it apart from 0, a transfer that has only begun.
    EXPECT_DOUBLE_EQ(card(other.fingerprint).value("progress").toDouble(), -1);
}

TEST_F(CaptureTabTest, PngsOfTheTabItsHiddenSectionTheFilterMenuAndTheOptionsSheet) {
    start(2);
    test::ViewHarness harness({820, 900});
    QQuickItem* view = loadTab(harness);
    ASSERT_NE(view, nullptr);
    // Empty but for this machine's own card, as no peer has been found yet.
    harness.savePngs("capture-tab-empty");

    const Device paired = peer("Studio", DeviceType::mac, 2),
                 unpaired = peer("Office PC", DeviceType::windows);
    const Device uploading = peer("Laptop", DeviceType::mac);
    store(recordOf(paired));
    store(recordOf(uploading));
    for (const Device& d : {paired, unpaired, uploading})
        show(d);
    ServerState state;
    state.session = ReceiveSessionState{};
    state.session->sessionId = "s1";
    // Only the laptop's card gets a progress bar, because the session comes from its address.
    state.session->sender.ip = uploading.ip;
    ReceivingFile file;
    file.file.id = "f";
    file.file.size = 10;
    state.session->files.insert("f", file);
    c.read<ServerProvider>().setState(state);
    c.read<ProgressProvider>().setProgress("s1", "f", 0.6);
    // The list makes its cards when it lays itself out.
    harness.grab();
    ASSERT_NE(harness.item("card_" + paired.fingerprint), nullptr);
    EXPECT_TRUE(
        harness.item("cardProgress", harness.item("card_" + uploading.fingerprint))->isVisible());
    harness.savePngs("capture-tab-devices");

    harness.click(harness.item("filterButton"));
    QObject* menu = harness.find("filterMenu");
    ASSERT_NE(menu, nullptr);
    // The menu opens with a transition; a click before it has ended could miss the entry.
    ASSERT_TRUE(harness.waitFor(menu, "opened", true));
    harness.click(harness.item("filterEntry3"));
    // Nothing was hidden before, so the stored value is just the bit of the type that was clicked,
    // 8 for Windows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().state().hideDeviceTypes == 8; }, 5000));
    EXPECT_TRUE(menu->property("visible").toBool()) << "the menu stays open";
    harness.savePngs("capture-tab-filter-menu");
    QMetaObject::invokeMethod(menu, "close");
    // Waits until the menu is gone, because while it is open it could take the click meant for the
    // expand button.
    ASSERT_TRUE(harness.waitFor(menu, "visible", false));

    harness.click(harness.item("expandButton"));
    ASSERT_TRUE(harness.waitFor(harness.item("hiddenSection"), "opacity", 1.0));
    // The unpaired peer is the Windows one, so the filter just set has moved it into this section.
    EXPECT_NE(harness.item("hiddenCard_" + unpaired.fingerprint), nullptr);
    harness.savePngs("capture-tab-hidden-section");

    CaptureOptionsViewModel options(settings());
    QQuickItem* sheetHost = loadOptionsSheet(harness, options);
    ASSERT_NE(sheetHost, nullptr);
    QObject* sheet = harness.find("captureOptionsSheet");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(harness.waitFor(sheet, "opened", true));
    harness.click(harness.item("includeCursorSwitch"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings().state().includeCursor; }, 5000));
    // The switch's thumb is drawn under this renderer too, in its own colour.
    auto* indicator =
        harness.item("includeCursorSwitch")->property("indicator").value<QQuickItem*>();
    ASSERT_NE(indicator, nullptr);
    auto* thumb = indicator->property("handle").value<QQuickItem*>();
    ASSERT_NE(thumb, nullptr);
    // The thumb slides to its off position at x 0. Sampling it on the way would hit the track or
    // the background instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thumb->property("x").toReal(); }, 2000));
    // Halfway across and down the thumb, in window coordinates, so that its smoothed edge does not
    // mix into the sample.
    const QPoint centre = thumb->mapToScene({thumb->width() / 2, thumb->height() / 2}).toPoint();
    const QColor drawn = harness.grab().pixelColor(centre);
    const QColor wanted = thumb->property("color").value<QColor>();
    // The three channel differences are added up and must stay under 24, for example 7 in each
    // channel. That leaves room for rounding but not for a thumb that is missing or has the wrong
    // colour.
    EXPECT_LT(std::abs(drawn.red() - wanted.red()) + std::abs(drawn.green() - wanted.green()) +
                  std::abs(drawn.blue() - wanted.blue()),
              24)
        << drawn.name().toStdString() << " where the thumb is " << wanted.name().toStdString();
    harness.savePngs("capture-options-sheet");
}

// Paired and unpaired cards with the hidden section open, then the options sheet, in every
// locale at a phone's and a desktop's width: no label is cut. In Arabic the cards mirror.
TEST_F(CaptureTabTest, NoLabelIsCutInAnyLocaleAndArabicMirrorsTheCards) {
    start(2);
    // The width of 1000 puts the middle at 500, the line the mirrored filter button is compared
    // with below.
    test::ViewHarness harness({1000, 900});
    QQuickItem* view = loadTab(harness);
    ASSERT_NE(view, nullptr);
    const Device paired = peer("Office-PC (2)", DeviceType::windows, 2),
                 unpaired = peer("Studio", DeviceType::mac);
    store(recordOf(paired));
    show(paired);
    show(unpaired);
    harness.click(harness.item("expandButton"));
    ASSERT_TRUE(harness.waitFor(harness.item("hiddenSection"), "opacity", 1.0));
    // Taken with the hidden section open, so that its labels are measured too.
    QStringList cut = test::sweepLabels(harness);

    harness.setLocale(AppLocale::ar);
    // Drawing a frame lays the view out again in the new direction; without it the positions below
    // could still be those from before.
    harness.grab();
    // The section's title leads at the right, the filter button trails at the left.
    EXPECT_LT(test::centreX(harness.item("filterButton")), 500);
    EXPECT_GT(test::centreX(harness.item("scanButton")),
              test::centreX(harness.item("filterButton")));
    // A card's name stands at its right end, though it runs left to right itself.
    QQuickItem* title = harness.item("cardTitle", harness.item("card_" + paired.fingerprint));
    ASSERT_NE(title, nullptr);
    // The effective alignment is the one after mirroring, so it shows the side the text really
    // stands on.
    EXPECT_EQ(title->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    // Back to English before the options sheet is loaded, so that it is not created in the
    // mirrored layout.
    harness.setLocale(AppLocale::en);

    CaptureOptionsViewModel options(settings());
    ASSERT_NE(loadOptionsSheet(harness, options), nullptr);
    ASSERT_TRUE(harness.waitFor(harness.find("captureOptionsSheet"), "opened", true));
    cut << test::sweepLabels(harness);
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

// A transfer's progress changes a card's values many times a second: the card stays the same
// delegate, so a press held on it across the change is not lost.
TEST_F(CaptureTabTest, ACardKeepsItsDelegateAndAHeldPressAcrossAProgressUpdate) {
    start();
    const Device desk = peer("Desk"), other = peer("Other");
    store(recordOf(desk));
    show(desk);
    show(other);
    test::ViewHarness harness({820, 900});
    QQuickItem* view = loadTab(harness);
    ASSERT_NE(view, nullptr);
    // A QPointer turns null when its item is destroyed, which is how a card that was thrown away
    // and made again is noticed later.
    QPointer<QQuickItem> cards[] = {harness.item("card_" + desk.fingerprint),
                                    harness.item("card_" + other.fingerprint)};
    ASSERT_TRUE(cards[0] && cards[1]);
    const QPoint centre =
        cards[1]->mapToScene({cards[1]->width() / 2, cards[1]->height() / 2}).toPoint();
    // The press is held on the card without the transfer: an update for one card must not disturb
    // its neighbours either.
    QTest::mousePress(&harness.window(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(cards[1]->property("pressed").toBool());

    ServerState state;
    state.session = ReceiveSessionState{};
    state.session->sessionId = "s1";
    state.session->sender.ip = desk.ip;
    ReceivingFile file;
    file.file.id = "f";
    file.file.size = 4;
    state.session->files.insert("f", file);
    c.read<ServerProvider>().setState(state);
    // The first share makes the progress appear and the second changes it, so both kinds of update
    // happen under the held press.
    for (const double share : {0.25, 0.5})
        c.read<ProgressProvider>().setProgress("s1", "f", share);
    // Lets queued updates reach the view before the cards are looked at again.
    QCoreApplication::processEvents();

    for (const auto& card : cards)
        ASSERT_TRUE(card) << "a card was made anew";
    // The old item being alive is not enough: the view must also still use it for this device and
    // not a new one beside it.
    EXPECT_EQ(harness.item("card_" + desk.fingerprint), cards[0].data());
    EXPECT_TRUE(harness.item("cardProgress", cards[0])->isVisible());
    EXPECT_TRUE(cards[1]->property("pressed").toBool()) << "the press was lost";
    // Let go away from the card: no tap.
    QTest::mouseRelease(&harness.window(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(cards[1]->property("pressed").toBool());
}

// An office lists a hundred and fifty peers: the tab makes the cards in sight (and a screen's
// worth around them), not one per peer, and scrolled to its end it shows the last ones.
TEST_F(CaptureTabTest, AnOfficeOfPeersMakesOnlyTheCardsInSight) {
    start();
    QList<Device> office;
    for (int i = 0; i < 150; ++i) {
        office << peer(QStringLiteral("Desk %1").arg(i));
        show(office.back());
    }
    test::ViewHarness harness({820, 900});
    QQuickItem* view = loadTab(harness);
    ASSERT_NE(view, nullptr);
    harness.grab();
    // Counts the peers whose card item exists at this moment, in sight or kept around it.
    const auto made = [&] {
        int cards = 0;
        for (const Device& device : office)
            cards += harness.item("card_" + device.fingerprint) != nullptr;
        return cards;
    };
    EXPECT_NE(harness.item("card_" + office.front().fingerprint), nullptr);
    // Far below the 150 peers, yet with room for the cards kept outside the window.
    EXPECT_LT(made(), 40);

    // Scrolls to the end as it is known now, draws, and tells whether this machine's card, the
    // last one, has been made. The view only estimates its height from the cards made so far, so
    // the end can move after each jump and the step is repeated. The outer maximum keeps the
    // position at the top when the content is shorter than the view.
    const auto atEnd = [&] {
        const qreal top = view->property("originY").toReal();
        view->setProperty("contentY",
                          std::max(top, top + view->property("contentHeight").toReal() -
                                            view->height()));
        harness.grab();
        return harness.item("card_this_device") != nullptr;
    };
    EXPECT_TRUE(QTest::qWaitFor(atEnd, 10000));
    EXPECT_NE(harness.item("card_" + office.back().fingerprint), nullptr);
    EXPECT_NE(harness.item("expandButton"), nullptr);
    // Cards left behind on the way down must have been let go; otherwise the count would have
    // grown with the scrolling.
    EXPECT_LT(made(), 40);
}
