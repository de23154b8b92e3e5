// The settings page: the device-name and port flows with their server and discovery restart
// (one at a time, a failure shown, the scan not awaited), the switches written from a tap on
// their row, the subtitles and the accent swatch, the theme toggle and its brightness sync,
// autostart, the welcome pages opened again, and the trash purge; PNGs of both forms.

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/i18n/text_modules.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/utils/link_addresses.h"
#include "foundation/utils/platform.h"
#include "screens/devices/device_dialogs.h"
#include "screens/settings/settings_mount.h"
#include "screens/settings/settings_view_model.h"
#include "screens/welcome/welcome_view_model.h"
#include "support/fake_timeline.h"
#include "support/gate.h"
#include "support/locale_sweep.h"
#include "support/qt_printers.h"
#include "support/root_fixture.h"
#include "support/test_env.h"
#include "support/view_harness.h"
#include "texts/translations.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Redeclares the inherited setState as public and takes over the base constructors, so a test and
// the scripted restart can both flip the running state from outside.
class Running : public StateNotifier<bool> {
public:
    using StateNotifier::setState;
    using StateNotifier::StateNotifier;
};

// The name dialog answers what the test scripted.
class ScriptedDialogs final : public DeviceDialogs {
public:
    // nullopt stands for a cancelled dialog, while an empty string is a confirmed empty answer;
    // the rename cases tell the two apart.
    std::optional<QString> answer;
    // One "title: current" entry per askName call, so a test can check both how often the dialog
    // opened and which name it offered.
    QStringList asked;

    QCoro::Task<std::optional<FavoriteDevice>> editDevice(FavoriteDevice) override {
        co_return std::nullopt;
    }
    // Logs the question, then returns a copy of answer without clearing it: a second rename gets
    // the same reply until the test changes it.
    QCoro::Task<std::optional<QString>> askName(QString title, QString current) override {
        asked << title + ": " + current;
        const std::optional<QString> given = answer;
        co_return given;
    }
    QCoro::Task<std::optional<bool>> confirm(QString, QString) override { co_return true; }
    void showError(const QString&) override {}
};

// Real settings over a temporary home, with the server, dialogs, clock and system calls replaced
// by scripted ones. Members are built in the order they stand and destroyed in reverse, and that
// order matters: service takes paths from home and the store, and settings takes service. The
// lambdas from deps() capture this, so the object has to stay in place and outlive the callbacks
// it hands out.
struct Settings {
    test::TemporaryHome home;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open();
    PersistenceService service{store, makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport", false, std::nullopt,
                               localeSettings()};
    SettingsNotifier settings{service};
    // The server counts as running at the start; a test of the stopped case sets this to false
    // before it builds the view model.
    Running server{true};
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<RestartTurns> turns = makeRestartTurns();
    // Timers made from this clock come due when a test calls advance, so a 500 ms delay is checked
    // without waiting for it.
    test::FakeTimeline timeline;
    // Nearly all callbacks write to the one list calls, so comparing it with an expected list
    // checks their order as well as their presence.
    QStringList calls, errors, opened;
    // What the restarted server reports; empty: the name and port it was given.
    std::optional<ServerState> reported;
    // When set, the scripted restart throws an AppError with this text, after it has logged
    // "restarted".
    std::optional<QString> failure;
    // Restarts wait here while it is set and closed.
    test::Gate* restartGate = nullptr;
    // What the network dialog returns: a port to move to, or nullopt for a cancelled dialog.
    std::optional<int> networkPort;
    bool autostartApplies = true;
    int purges = 0, brightnessSyncs = 0;
    // The default just logs. A test may put in its own function, even after deps() was called,
    // because the callback there looks this member up when it runs.
    std::function<void()> showWelcome = [this] { calls << "welcome"; };

    // Builds a fresh set of callbacks per call, yet all sets act on the same settings, server,
    // dialogs, clock and log. Two view models from one fixture therefore see each other's effects,
    // as the tests with a page that goes away rely on.
    SettingsViewModel::Dependencies deps() {
        SettingsViewModel::Dependencies d;
        d.settings = &settings;
        d.server = &server;
        d.serverRunning = [this] { return server.state(); };
        d.locales = &localeSettings();
        d.dialogs = dialogs;
        ServerRestart& r = d.restart;
        // The same turns object goes to every view model of this fixture, so it is shared between
        // pages and not made anew for one.
        r.turns = turns;
        // Name and port are read from the settings at the time of the call, not captured here. A
        // restart that had to wait thus gets what the one before it stored, such as "Studio" with
        // port 6000.
        r.deviceName = [this] { return settings.state().deviceName; };
        r.port = [this] { return settings.state().port; };
        r.setDeviceName = [this](QString name) { return settings.setDeviceName(name); };
        r.setPort = [this](int port) { return settings.setPort(port); };
        // Logs once on entry and once past the gate, so a test can tell a restart that has begun
        // from one that has got through. With a closed gate the log stops at "restart Studio
        // 41283"; after opening, "restarted 41283" follows.
        r.restartServer = [this](QString alias,
                                 int port) -> QCoro::Task<std::optional<ServerState>> {
            calls << QStringLiteral("restart %1 %2").arg(alias).arg(port);
            if (restartGate)
                co_await *restartGate;
            calls << QStringLiteral("restarted %1").arg(port);
            // Thrown before server.setState(true), so a failed restart leaves the running state as
            // it was.
            if (failure)
                throw AppError(*failure);
            ServerState state;
            state.alias = alias;
            state.port = port;
            // Replaces the whole state, so a test that sets reported has to fill in both alias and
            // port.
            if (reported)
                state = *reported;
            server.setState(true);
            co_return state;
        };
        r.clearNearbyDevices = [this] { calls << "clear"; };
        r.restartMulticast = [this]() -> QCoro::Task<> {
            calls << "multicast";
            co_return;
        };
        r.startScan = [this] { calls << "scan"; };
        // Copies the scripted port and leaves it set, so a repeated call returns the same port
        // until the test resets it.
        d.openNetworkSettings = [this]() -> QCoro::Task<std::optional<int>> {
            calls << "network dialog";
            const std::optional<int> port = networkPort;
            co_return port;
        };
        d.openLanguage = [this] { calls << "language dialog"; };
        d.openAccentColor = [this] { calls << "accent dialog"; };
        d.openNetworkLog = [this] { calls << "network log"; };
        // The bool is logged as a number, hence "autostart 1" for switching on. The result says
        // whether the system took the change.
        d.setAutostartEnabled = [this](bool on) -> QCoro::Task<bool> {
            calls << QStringLiteral("autostart %1").arg(on);
            co_return autostartApplies;
        };
        d.timers = timeline.timerFactory();
        d.syncBrightness = [this] { ++brightnessSyncs; };
        d.showWelcome = [this] { showWelcome(); };
        d.openUrl = [this](QString url) { opened << url; };
        d.showError = [this](QString message) { errors << message; };
        d.purgeOldTrash = [this] { ++purges; };
        return d;
    }
};

// Runs the event loop for ten rounds, since handling one event may post others. It does not wait
// for time to pass: work that needs real time is awaited with qWaitFor, and timers of the fake
// clock need advance.
void settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Flattens the sections into one list in display order, so a comparison also fails when rows
// change places.
QStringList rowKeys(const SettingsViewModel& model) {
    QStringList keys;
    for (const QVariant& section : model.sections())
        for (const QVariant& row : section.toMap().value("rows").toList())
            keys << row.toMap().value("key").toString();
    return keys;
}

// The row with its values.
QVariantMap rowOf(const SettingsViewModel& model, const QString& key) {
    // The model keeps a row's fixed fields in sections() and its changing ones in values(), keyed
    // by the row's key. Both are read again on each call, so the result is current after a setting
    // changed.
    for (const QVariant& section : model.sections())
        for (const QVariant& row : section.toMap().value("rows").toList())
            if (row.toMap().value("key") == key) {
                QVariantMap fields = row.toMap();
                // Inserting a map overwrites equal keys, so where both have a field the current
                // value wins over the one from the section.
                fields.insert(model.values().value(key).toMap());
                return fields;
            }
    // An unknown key gives an empty map; a field read from it is an invalid QVariant.
    return {};
}

} // namespace

// An unchanged name is skipped just while the server runs. With the server stopped, confirming the
// same name goes through the whole restart, which makes the dialog a way to start it again. An
// empty or cancelled answer does nothing in either state.
TEST(SettingsFlows, TheDeviceNameFlow) {
    struct Case {
        const char* name;
        std::optional<QString> answer;
        bool serverRunning;
        QStringList calls;
        QString storedName;
    };
    // Port 41283 is what fresh settings hold. The expected calls list the full order: restart the
    // server, then clear the nearby devices, restart multicast and start the scan.
    const std::vector<Case> cases = {
        {"the same name while the server runs", "My Device", true, {}, "My Device"},
        {"the same name with the server stopped",
         "My Device",
         false,
         {"restart My Device 41283", "restarted 41283", "clear", "multicast", "scan"},
         "My Device"},
        {"an empty answer", "", true, {}, "My Device"},
        {"cancelled", std::nullopt, false, {}, "My Device"},
        {"a new name",
         "Studio",
         true,
         {"restart Studio 41283", "restarted 41283", "clear", "multicast", "scan"},
         "Studio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, so neither a stored name nor logged calls carry over to the next
        // one.
        Settings s;
        s.server.setState(c.serverRunning);
        s.dialogs->answer = c.answer;
        SettingsViewModel page(s.deps());
        test::runTask(page.renameDevice());
        EXPECT_EQ(s.dialogs->asked, QStringList{"Device name: My Device"});
        EXPECT_EQ(s.calls, c.calls);
        EXPECT_EQ(s.settings.state().deviceName, c.storedName);
        EXPECT_TRUE(s.errors.isEmpty());
    }
}

// The dialog's port is what the server is asked for, but the server's answer is what is kept: 5000
// is requested, 5001 comes back and is stored, and the name "Studio" becomes "studio-host" in the
// same way.
TEST(SettingsFlows, APortFromTheNetworkDialogRestartsOnItAndTheSettingsHoldWhatTheServerReports) {
    Settings s;
    // Written straight to the settings, so no restart is logged; it just gives the later restart
    // an alias that differs from the default.
    test::runTask(s.settings.setDeviceName("Studio"));
    s.networkPort = 5000;
    // The server applied its own alias and port (an empty name becomes the computer's).
    ServerState reported;
    reported.alias = "studio-host";
    reported.port = 5001;
    s.reported = reported;
    SettingsViewModel page(s.deps());
    test::runTask(page.changePort());
    EXPECT_EQ(s.calls, (QStringList{"network dialog", "restart Studio 5000", "restarted 5000",
                                    "clear", "multicast", "scan"}));
    EXPECT_EQ(s.settings.state().port, 5001);
    EXPECT_EQ(s.settings.state().deviceName, "studio-host");
    // Reads the store below the notifier, to show that the reported port was persisted and not
    // merely held in memory. A missing key reads as 0 and fails the check.
    EXPECT_EQ(s.store->getInt("port").value_or(0), 5001);

    // Cancelled: nothing restarts.
    s.calls.clear();
    s.networkPort.reset();
    test::runTask(page.changePort());
    EXPECT_EQ(s.calls, QStringList{"network dialog"});
}

// The name is stored before the restart is tried, so a failed restart does not undo it. The
// discovery steps come after the restart and are skipped when it throws.
TEST(SettingsFlows, AFailedRestartShowsItsTextKeepsTheStoredNameAndStartsNoDiscovery) {
    Settings s;
    s.failure = "Cannot listen on port 41283";
    s.dialogs->answer = "Studio";
    SettingsViewModel page(s.deps());
    test::runTask(page.renameDevice());
    EXPECT_EQ(s.errors, QStringList{"Cannot listen on port 41283"});
    EXPECT_EQ(s.settings.state().deviceName, "Studio");
    EXPECT_EQ(s.calls, (QStringList{"restart Studio 41283", "restarted 41283"}));

    // A page that goes while its restart runs shows nothing, yet the name is stored.
    s.errors.clear();
    s.dialogs->answer = "Office";
    test::Gate gate;
    // The failure text is still set, so this second restart fails as well once the gate opens.
    // That makes the empty error list below meaningful: there was an error, and the page that
    // would show it is gone.
    s.restartGate = &gate;
    auto gone = std::make_unique<SettingsViewModel>(s.deps());
    auto flow = gone->renameDevice();
    settle();
    // Destroys the view model while its coroutine is suspended at the gate. What runs afterwards
    // must not touch the model.
    gone.reset();
    // Opened before the flow is awaited, because the restart cannot finish behind a closed gate.
    gate.open();
    test::runTask(std::move(flow));
    EXPECT_TRUE(s.errors.isEmpty());
    EXPECT_EQ(s.settings.state().deviceName, "Office");
}

// Both flows go through one page, and the gate holds the first in the middle of its restart. The
// log then shows where the second one waits and which values it uses once its turn comes.
TEST(SettingsFlows, OverlappingRestartsRunOneAfterTheOtherWithWhatTheFirstStored) {
    Settings s;
    test::Gate gate;
    s.restartGate = &gate;
    SettingsViewModel page(s.deps());
    // A port change while a rename's restart still runs: the second waits for the first.
    s.dialogs->answer = "Studio";
    bool renamed = false, moved = false;
    // The lambda captures nothing and takes its references as parameters: those are kept in the
    // coroutine frame, whereas captures would go with the temporary lambda at the end of this
    // statement.
    runDetached(
        [](SettingsViewModel& p, bool& done) -> QCoro::Task<> {
            co_await p.renameDevice();
            done = true;
        }(page, renamed),
        "rename");
    settle();
    s.networkPort = 6000;
    runDetached(
        [](SettingsViewModel& p, bool& done) -> QCoro::Task<> {
            co_await p.changePort();
            done = true;
        }(page, moved),
        "port");
    settle();
    // The second flow has already asked for its port but has not begun a restart, so it is the
    // restart that waits, not the dialog.
    EXPECT_EQ(s.calls, (QStringList{"restart Studio 41283", "network dialog"}));
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return renamed && moved; }, 5000));
    // The first flow finishes its discovery steps before the second restart starts. An open gate
    // stays open, so the second one passes it without another call.
    EXPECT_EQ(s.calls,
              (QStringList{"restart Studio 41283", "network dialog", "restarted 41283", "clear",
                           "multicast", "scan", "restart Studio 6000", "restarted 6000", "clear",
                           "multicast", "scan"}));
    EXPECT_EQ(s.settings.state().port, 6000);
    EXPECT_EQ(s.settings.state().deviceName, "Studio");
}

TEST(SettingsRows, TheDesktopRowsAppearOnlyOnDesktops) {
    Settings s;
    SettingsViewModel page(s.deps());
    EXPECT_EQ(rowKeys(page),
              (QStringList{"includeCursor", "previewCaptures", "saveRemoteCaptures", "deviceName",
                           "port", "hideUnpaired", "blockUnpaired", "networkLog", "language",
                           "theme", "accent", "autostart", "closeToTray", "welcome", "feedback",
                           "homepage"}));
    // The same page is asked again after the switch, which shows that the rows depend on the
    // platform at the time of the call and not at construction.
    setPlatformForTesting(TargetPlatform::android);
    const QStringList phone = rowKeys(page);
    // Reset before the checks, since the override is global and would otherwise reach the tests
    // that run after this one.
    setPlatformForTesting(std::nullopt);
    for (const char* key : {"saveRemoteCaptures", "autostart", "closeToTray"})
        EXPECT_FALSE(phone.contains(key)) << key;
    // The desktop list has 16 rows; less the three desktop ones, 13 remain.
    EXPECT_EQ(phone.size(), 13);
}

TEST(SettingsRows, SubtitlesAndTheAccentSwatch) {
    // fromRgba reads 0xAARRGGBB, so the leading FF makes these colours opaque.
    const QColor custom = QColor::fromRgba(0xFF2196F3);
    const QColor dynamic = QColor::fromRgba(0xFF6750A4);
    const auto texts = currentTranslations();
    // No stored colour reads "Dynamic", the app's own 0xFFB8AA2E reads "Default", and another
    // stored colour reads "Custom".
    EXPECT_EQ(accentSubtitle(std::nullopt, *texts), "Dynamic");
    EXPECT_EQ(accentSubtitle(QColor::fromRgba(0xFFB8AA2E), *texts), "Default");
    EXPECT_EQ(accentSubtitle(custom, *texts), "Custom");
    // The order of choice is the stored colour, then the system's, then 0xFFB8AA2E when neither
    // exists.
    EXPECT_EQ(effectiveAccentColor(custom, dynamic), custom);
    EXPECT_EQ(effectiveAccentColor(std::nullopt, dynamic), dynamic);
    EXPECT_EQ(effectiveAccentColor(std::nullopt, std::nullopt).rgba(), 0xFFB8AA2Eu);
    EXPECT_EQ(themeModeName(ThemeMode::light, *texts), "Light");
    EXPECT_EQ(themeModeName(ThemeMode::system, *texts), "System");
    EXPECT_EQ(themeModeName(ThemeMode::dark, *texts), "Dark");

    // The language by its own name, once its texts are loaded.
    LocaleSettings locales(std::make_shared<LibraryTextModules>(), [] { return QStringList{}; });
    EXPECT_EQ(languageSubtitle(std::nullopt, locales), "System");
    // Before its texts are loaded a language has an empty subtitle, not a fallback name.
    EXPECT_EQ(languageSubtitle(AppLocale::de, locales), "");
    test::runTask(locales.loadLocale(AppLocale::de));
    EXPECT_EQ(languageSubtitle(AppLocale::de, locales), "Deutsch");

    // The page shows what is stored and follows a change, and the system's accent colour
    // while none is stored.
    Settings s;
    SettingsViewModel page(s.deps());
    EXPECT_EQ(rowOf(page, "accent").value("subtitle"), "Dynamic");
    QSignalSpy pageChanged(&page, &SettingsViewModel::changed);
    page.setDynamicPrimary(QColor::fromRgba(0xFF00897B));
    EXPECT_EQ(pageChanged.count(), 1);
    EXPECT_EQ(page.accentColor(), QColor::fromRgba(0xFF00897B));
    // With the system colour gone and none stored, the swatch returns to the default colour.
    page.setDynamicPrimary(std::nullopt);
    EXPECT_EQ(page.accentColor(), QColor::fromRgba(0xFFB8AA2E));
    EXPECT_EQ(rowOf(page, "port").value("subtitle"), "41283");
    test::runTask(s.settings.setPrimaryColor(custom));
    test::runTask(s.settings.setPort(5000));
    EXPECT_EQ(rowOf(page, "accent").value("subtitle"), "Custom");
    EXPECT_EQ(page.accentColor(), custom);
    EXPECT_EQ(rowOf(page, "port").value("subtitle"), "5000");
}

TEST(SettingsTheme, RowTapsCycleButtonsPickAndTheBrightnessFollows500msLater) {
    Settings s;
    test::runTask(s.settings.setThemeMode(ThemeMode::dark));
    SettingsViewModel page(s.deps());
    // Choosing a mode returns before it is stored, so the tests poll the settings. Waiting after
    // each step also keeps the next tap from starting out from an old mode.
    const auto waitMode = [&](ThemeMode mode) {
        return QTest::qWaitFor([&] { return s.settings.state().themeMode == mode; }, 5000);
    };
    // From dark: light, system, and dark again.
    for (const ThemeMode next : {ThemeMode::light, ThemeMode::system, ThemeMode::dark}) {
        page.activate("theme");
        ASSERT_TRUE(waitMode(next));
    }
    // Button order is light, system, dark, the same order the row taps cycle through, and
    // themeIndex() uses the same numbers.
    const struct {
        int button;
        ThemeMode mode;
    } buttons[] = {{0, ThemeMode::light}, {1, ThemeMode::system}, {2, ThemeMode::dark}};
    for (const auto& b : buttons) {
        page.chooseTheme(b.button);
        ASSERT_TRUE(waitMode(b.mode));
        EXPECT_EQ(page.themeIndex(), b.button);
    }
    // One sync, 500 ms after the last choice.
    settle();
    // Three row taps and three button picks have been made, but the fake clock has not moved, so
    // no sync is due yet.
    EXPECT_EQ(s.brightnessSyncs, 0);
    // 499 ms is one short of the delay; the next single millisecond completes the 500, and the six
    // changes together give one sync.
    s.timeline.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(s.brightnessSyncs, 0);
    s.timeline.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(s.brightnessSyncs, 1);

    // A page left at once, before its choice was stored: the sync still comes 500 ms later.
    auto leftAtOnce = std::make_unique<SettingsViewModel>(s.deps());
    leftAtOnce->chooseTheme(0);
    // Destroyed before the choice is stored: neither the write nor the timer set after it may
    // depend on the view model being alive.
    leftAtOnce.reset();
    ASSERT_TRUE(waitMode(ThemeMode::light));
    settle();
    s.timeline.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(s.brightnessSyncs, 1);
    s.timeline.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(s.brightnessSyncs, 2);
    settle();
}

// The setting records what the user wants, so it is stored as true even when the system refuses.
// The refusal shows up as the notice alone.
TEST(SettingsAutostart, AFailedSystemChangeShowsItsNoticeAndKeepsTheWantedState) {
    for (const bool applies : {true, false}) {
        SCOPED_TRACE(applies);
        Settings s;
        s.autostartApplies = applies;
        SettingsViewModel page(s.deps());
        test::runTask(page.applyAutostart(true));
        EXPECT_EQ(s.calls, QStringList{"autostart 1"});
        EXPECT_TRUE(s.store->getBool("autostart").value_or(false));
        EXPECT_EQ(s.errors, applies ? QStringList{} : QStringList{"Failed to edit autostart"});
    }
}

TEST(SettingsEntries, EachEntryReachesItsDialogPageOrAddress) {
    Settings s;
    SettingsViewModel page(s.deps());
    // Four of these keys end in the log of calls; "feedback" and "homepage" open an address and
    // are found in opened, in the order they were activated.
    for (const char* key : {"networkLog", "language", "accent", "welcome", "feedback", "homepage"})
        page.activate(key);
    EXPECT_EQ(s.calls,
              (QStringList{"network log", "language dialog", "accent dialog", "welcome"}));
    EXPECT_EQ(s.opened, (QStringList{kContactUrl, kHomepageUrl}));
}

TEST(SettingsEntries, TheTrashIsPurgedOnceAfterTheFirstFrame) {
    Settings s;
    SettingsViewModel page(s.deps());
    page.viewCompleted();
    // viewCompleted() merely schedules the purge. It runs from the event loop, so it is still zero
    // here and one after settle().
    EXPECT_EQ(s.purges, 0);
    settle();
    EXPECT_EQ(s.purges, 1);
    // A rebuild (a changed setting) and a second completion purge nothing more.
    test::runTask(s.settings.setIncludeCursor(false));
    page.viewCompleted();
    settle();
    EXPECT_EQ(s.purges, 1);
}

namespace {

// The page in the harness: wide (a tab of the home) or compact (pushed, standalone).
struct SettingsView : ::testing::Test {
    // Stands before view so that it is destroyed after it: the page's view model holds pointers
    // into these settings.
    Settings s;
    std::unique_ptr<test::ViewHarness> view;
    // Points to the model of the latest load. Once load() has parented it to the page it is
    // deleted with the page, so a pointer kept from an earlier load must not be used.
    SettingsViewModel* model = nullptr;

    // Replaces the harness, and with it the window and page of an earlier load, while the settings
    // in s carry over. Look items up again after a second call.
    QQuickItem* load(bool standalone, QSize size = {820, 1400}) {
        view = std::make_unique<test::ViewHarness>(size);
        SettingsViewModel::Dependencies deps = s.deps();
        // The harness's texts, which its right-to-left PNG switches to Arabic.
        deps.locales = &view->locales();
        model = new SettingsViewModel(std::move(deps));
        QQuickItem* page = view->load(
            QUrl("qrc:/qt/qml/Glanceport/App/screens/settings/SettingsPage.qml"),
            {{"viewModel", QVariant::fromValue<QObject*>(model)}, {"standalone", standalone}});
        if (page) {
            model->setParent(page);
            page->setSize(view->window().size());
        }
        settle();
        return page;
    }
    QString accessibleName(QQuickItem* control) {
        // Accessible.name is an attached property, which QObject::property() does not reach;
        // QQmlProperty needs the item's context to resolve it.
        return QQmlProperty::read(control, "Accessible.name", qmlContext(control)).toString();
    }
};

} // namespace

TEST_F(SettingsView, ATapOnASwitchRowsTextWritesItsKeyAndTheSwitchFollowsTheStoredValue) {
    ASSERT_NE(load(false), nullptr);
    struct Case {
        const char* row;
        const char* key;
    };
    // Pairs the row's key in the view with the key in the store; the two are spelled differently
    // except for "autostart".
    const Case cases[] = {{"includeCursor", "include_cursor"},
                          {"previewCaptures", "preview_captures"},
                          {"saveRemoteCaptures", "save_remote_captures"},
                          {"hideUnpaired", "hide_unpaired"},
                          {"blockUnpaired", "block_unpaired"},
                          {"autostart", "autostart"},
                          {"closeToTray", "close_to_tray"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QString rowName = QStringLiteral("settingsRow_") + c.row;
        QQuickItem* row = view->item(rowName);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(accessibleName(row), rowOf(*model, c.row).value("title").toString());
        // Taken from the model and not assumed, so the loop works for switches that start on as
        // well as for those that start off.
        const bool before = rowOf(*model, c.row).value("checked").toBool();
        EXPECT_EQ(view->item(QStringLiteral("settingsSwitch_") + c.row)->property("checked"),
                  before);
        // On the title, near the row's leading edge: not on the switch.
        const QPointF onText = row->mapToScene({72, row->height() / 2});
        QTest::mouseClick(&view->window(), Qt::LeftButton, {}, onText.toPoint());
        // A key that was never written counts as unchanged through value_or(before), so the wait
        // ends when the opposite value is really stored. For a switch that starts on, a missing
        // key reads as true and the wait goes on until false is written.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return s.store->getBool(c.key).value_or(before) == !before; }, 5000));
        settle();
        // Looked up afresh, so the check does not depend on the row's items surviving the change.
        QQuickItem* toggle = view->item(QStringLiteral("settingsSwitch_") + c.row);
        EXPECT_EQ(toggle->property("checked").toBool(), !before);
    }
}

// The software renderer these views run on draws the style's ripple unclipped, as a disc at
// the window's corner: a hovered or pressed row tints itself and nothing else.
TEST_F(SettingsView, AHoveredOrPressedRowTintsItselfOnly) {
    test::runTask(s.settings.setThemeMode(ThemeMode::light));
    ASSERT_NE(load(false), nullptr);
    QQuickItem* row = view->item(QStringLiteral("settingsRow_includeCursor"));
    ASSERT_NE(row, nullptr);
    const QPoint away(2, 2);
    QTest::mouseMove(&view->window(), away);
    settle();
    // The reference picture, taken with the pointer away from the row; both later pictures are
    // compared with it.
    const QImage still = view->window().grabWindow();
    const qreal dpr = still.devicePixelRatio();
    const QPoint onRow = row->mapToScene({72, row->height() / 2}).toPoint();
    // Positions are in logical units but the picture is in device pixels: at a ratio of 2, the
    // point (4, 4) is read at pixel (8, 8).
    auto pixel = [&](const QImage& shot, QPointF at) {
        return shot.pixelColor((at * dpr).toPoint());
    };
    QTest::mouseMove(&view->window(), onRow);
    settle();
    const QImage hovered = view->window().grabWindow();
    QTest::mousePress(&view->window(), Qt::LeftButton, {}, onRow);
    // Real waiting time, which settle() does not give, so that the pressed look is on screen when
    // the picture is taken.
    QTest::qWait(150);
    const QImage pressed = view->window().grabWindow();
    // Completes the tap after the picture is taken, so no button is left held down.
    QTest::mouseRelease(&view->window(), Qt::LeftButton, {}, onRow);
    settle();
    // Each corner of the window and the row's own ground beside its text.
    const QPointF corners[] = {{4, 4},
                               {view->window().width() - 4.0, 4},
                               {4, view->window().height() - 4.0},
                               {view->window().width() - 4.0, view->window().height() - 4.0}};
    for (const QPointF& corner : corners) {
        EXPECT_EQ(pixel(hovered, corner), pixel(still, corner)) << corner.x() << "," << corner.y();
        EXPECT_EQ(pixel(pressed, corner), pixel(still, corner)) << corner.x() << "," << corner.y();
    }
    const QPointF ground = row->mapToScene({row->width() - 80, 6});
    // (Hovering shows only where the platform has hover effects; this one has none.)
    EXPECT_NE(pixel(pressed, ground), pixel(still, ground));
}

TEST_F(SettingsView, TheEmbeddedAndStandaloneFormsWithPngs) {
    test::runTask(s.settings.setDeviceName("Studio"));
    test::runTask(s.settings.setThemeMode(ThemeMode::light));
    ASSERT_NE(load(false), nullptr);
    // The top bar exists in both forms and is just hidden in the embedded one, so its visibility
    // is checked and not its absence.
    EXPECT_FALSE(view->item("settingsTopBar")->isVisible());
    EXPECT_EQ(view->item("settingsSubtitle_deviceName")->property("text").toString(), "Studio");
    EXPECT_EQ(view->item("settingsSubtitle_accent")->property("text").toString(), "Dynamic");
    // Neither a stored nor a system colour is set, so the swatch shows the default even though the
    // subtitle says "Dynamic".
    EXPECT_EQ(view->item("accentSwatch")->property("color").value<QColor>().rgba(), 0xFFB8AA2Eu);
    EXPECT_TRUE(view->item("themeButton0")->property("checked").toBool());
    for (const char* name : {"themeButton0", "themeButton1", "themeButton2"})
        EXPECT_FALSE(accessibleName(view->item(name)).isEmpty()) << name;
    // The section column is at most 500 wide, centred.
    QQuickItem* card = view->item("settingsSection0");
    EXPECT_LE(card->width(), 500);
    view->savePngs("settings-embedded", true);
    // The rows made again in English, the Arabic ones gone.
    settle();

    // A button of the toggle picks its mode.
    view->click(view->item("themeButton2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.settings.state().themeMode == ThemeMode::dark; },
                                5000));

    // The settings are the same object, so the standalone page loads in the dark mode just picked.
    ASSERT_NE(load(true, {600, 1400}), nullptr);
    EXPECT_TRUE(view->item("settingsTopBar")->isVisible());
    view->savePngs("settings-standalone", true);
}

// Every locale at a phone's width (the pushed page) and at a desktop's (the home's tab): no
// label is cut. Then PNGs in six languages of other scripts and lengths, right to left among
// them, with a device name of mixed direction.
TEST_F(SettingsView, NoLabelIsCutInAnyLocaleAndPngsInSixLanguages) {
    test::runTask(s.settings.setDeviceName("Office-PC (2)"));
    test::runTask(s.settings.setThemeMode(ThemeMode::light));
    ASSERT_NE(load(true, {390, 1400}), nullptr);
    // Collects the cut labels instead of failing at once; the wide sweep adds its own, and the
    // list is checked a single time after both.
    QStringList cut = test::sweepLabels(*view, {}, {390});

    // In Arabic the page mirrors: the back control leads at the right with its arrow turned,
    // a row's title stands right of its switch; the name keeps its order.
    view->setLocale(AppLocale::ar);
    settle();
    // Drawing a frame makes the scene finish its pending layout, so the positions read below are
    // those of the mirrored page.
    view->window().grabWindow();
    QQuickItem* back = view->item("topBarBack");
    ASSERT_NE(back, nullptr);
    // 195 is half of the 390 wide window, so the back control lies in its right half.
    EXPECT_GT(test::centreX(back), 195);
    EXPECT_TRUE(test::iconMirrored(back));
    EXPECT_GT(test::centreX(view->item("settingsSubtitle_deviceName")),
              test::centreX(view->item("settingsSwitch_includeCursor")));
    QQuickItem* name = view->item("settingsSubtitle_deviceName");
    EXPECT_EQ(name->property("text").toString(), "Office-PC (2)");
    // Under its title at the right, though the name itself runs left to right.
    EXPECT_EQ(name->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));

    ASSERT_NE(load(false, {1000, 1400}), nullptr);
    cut << test::sweepLabels(*view, {}, {1000});
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();

    for (const AppLocale locale : {AppLocale::ar, AppLocale::ja, AppLocale::zhHant, AppLocale::ru,
                                   AppLocale::de, AppLocale::el}) {
        view->setLocale(locale);
        settle();
        view->savePngs("settings-" + localeLanguageTag(locale));
    }
    view->setLocale(AppLocale::en);
}

namespace {

// The welcome pages over the app's real root.
class WelcomeAgain : public test::RootFixture {
protected:
    // Reads and writes the locale through the same settings as the page. The callbacks point into
    // s, so the welcome route has to end while the fixture is alive.
    WelcomeServices services() {
        WelcomeServices w;
        w.locales = &localeSettings();
        w.settings = &s.settings;
        w.storedLocale = [this] { return s.settings.state().locale; };
        w.setLocale = [this](std::optional<AppLocale> locale) {
            return s.settings.setLocale(locale);
        };
        return w;
    }
    // A static coroutine with everything passed in: the services are held by value in its frame,
    // and nothing in it refers to the settings page. It can therefore wait for the route after
    // that page is gone. result must outlive it.
    static QCoro::Task<> open(Navigator& navigator, WelcomeServices w,
                              std::optional<RouteResult>& result) {
        auto route = showWelcomeAgain(navigator, std::move(w));
        result = co_await std::move(route);
    }

    Settings s;
};

} // namespace

TEST_F(WelcomeAgain, GetStartedEndsItsOwnRouteWithTrueAlsoAfterTheSettingsPageWent) {
    start();
    // Two levels of optional: the outer one is filled when the route has ended, the inner one
    // tells whether it ended with a value.
    std::optional<RouteResult> result;
    s.showWelcome = [&] { runDetached(open(navigation(), services(), result), "welcome"); };
    auto settingsPage = std::make_unique<SettingsViewModel>(s.deps());
    settingsPage->activate("welcome");
    waitStackIdle();
    settle();
    // The root's own page is not counted: depth is 1 with the welcome route open and 0 again at
    // the end.
    ASSERT_EQ(navigation().depth(), 1);
    ASSERT_TRUE(showing("welcomeTopBar"));
    savePngs("settings-welcome-again");

    // The settings tab is unloaded (a window narrowed below 700 px), then "Get started".
    settingsPage.reset();
    // Found through the root's object tree, since the welcome view model belongs to the route's
    // page and not to the settings page that was just destroyed.
    auto* welcome = root->findChild<WelcomeViewModel*>();
    ASSERT_NE(welcome, nullptr);
    welcome->finishWelcome();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, QVariant(true));
    EXPECT_EQ(navigation().depth(), 0);
}
