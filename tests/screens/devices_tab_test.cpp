// The devices tab's model over a real paired-device list in memory and dialogs answered by the
// test: the list layout rule, delete confirmed, cancelled and confirmed after the tab went, an
// edit saved even then, a drag of the first of three rows to the end (through the reorderable
// list's working copy) moving the record and the capture tab's order, and the rename flow.

#include "foundation/app_error.h"
#include "foundation/devices/favorites_notifier.h"
#include "foundation/i18n/locale_settings.h"
#include "screens/devices/device_list_view.h"
#include "screens/devices/devices_tab_view_model.h"
#include "screens/kit/controls/reorderable_items.h"
#include "support/gate.h"
#include "support/memory_stores.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// The records share one address, so they are told apart by id and fingerprint; code that keys
// devices by address must not take it from here.
FavoriteDevice record(const QString& name) {
    FavoriteDevice r;
    r.id = name + "-id";
    r.fingerprint = name.toLower() + "-fp";
    r.ip = "10.0.0.9";
    r.port = 41283;
    r.alias = name;
    r.deviceType = DeviceType::windows;
    r.pairId = name + "-pair";
    return r;
}

// Answers each dialog from what the test set, after a gate the test may hold closed.
struct ScriptedDialogs final : DeviceDialogs {
    // For these three answers an empty optional stands for a dialog that was dismissed, which
    // differs from an empty name or a plain no.
    std::optional<FavoriteDevice> edited;
    std::optional<QString> name;
    std::optional<bool> confirmed;
    // Points at a gate local to a test, so it is reset to null before that gate is gone.
    test::Gate* gate = nullptr;
    QStringList asked;
    QStringList errors;

    QCoro::Task<std::optional<FavoriteDevice>> editDevice(FavoriteDevice r) override {
        // The question is noted before the wait and the answer is read after it, so a test can see
        // that a dialog was opened while it is still held.
        asked << "edit: " + r.id;
        if (gate)
            co_await *gate;
        co_return edited;
    }
    QCoro::Task<std::optional<QString>> askName(QString title, QString current) override {
        asked << "name: " + title + " | " + current;
        if (gate)
            co_await *gate;
        co_return name;
    }
    QCoro::Task<std::optional<bool>> confirm(QString title, QString message) override {
        asked << "confirm: " + title + " | " + message;
        if (gate)
            co_await *gate;
        co_return confirmed;
    }
    void showError(const QString& message) override { errors << message; }
};

class DevicesTab : public ::testing::Test {
protected:
    void SetUp() override {
        own.setState(QStringLiteral("Studio"));
        freshRecords();
    }
    // Desk, Laptop and Tower, in that order.
    void freshRecords() {
        // Iterates over a copy, because each removal changes the notifier's own list.
        const QList<FavoriteDevice> old = favorites().state();
        for (const auto& r : old)
            test::runTask(favorites().dispatch(RemoveFavoriteAction{r.fingerprint}));
        // Each save is awaited before the next, which fixes the stored order that the indexes in
        // the tests rely on: 0 is Desk, 1 is Laptop, 2 is Tower.
        for (const char* name : {"Desk", "Laptop", "Tower"})
            test::runTask(favorites().dispatch(SaveFavoriteAction{record(name)}));
    }
    FavoritesNotifier& favorites() { return *holder; }

    // The tab gets raw pointers to the fixture's notifiers, so it must not outlive the fixture.
    // The rename callbacks write to calls, which lets a test check the order of the steps as well
    // as their effect.
    std::unique_ptr<DevicesTabViewModel> makeTab() {
        DevicesTabViewModel::Dependencies deps;
        deps.favorites = holder.get();
        deps.ownDevice = &own;
        deps.ownName = [this] { return own.state(); };
        deps.dialogs = dialogs;
        RenameDevice& r = deps.rename;
        r.dialogs = dialogs;
        r.deviceName = [this] { return settingsName; };
        r.port = [this] { return settingsPort; };
        r.setDeviceName = [this](QString name) -> QCoro::Task<> {
            calls << "setDeviceName " + name;
            // Written back, so a later read of the device name gives the new one, as with real
            // settings.
            settingsName = name;
            co_return;
        };
        r.setPort = [this](int port) -> QCoro::Task<> {
            calls << "setPort " + QString::number(port);
            settingsPort = port;
            co_return;
        };
        r.restartServer = [this](QString alias,
                                 int port) -> QCoro::Task<std::optional<ServerState>> {
            // Noted before the failure is thrown, so a failed restart still shows the name and
            // port it was asked for.
            calls << QStringLiteral("restart %1:%2").arg(alias).arg(port);
            if (restartFailure)
                throw AppError(*restartFailure);
            ServerState state;
            state.alias = alias;
            // The port the server really runs on, which a test can set apart from the one asked
            // for.
            state.port = serverPort;
            co_return state;
        };
        r.clearNearbyDevices = [this] { calls << "clearNearbyDevices"; };
        r.startScan = [this] { calls << "scan"; };
        return std::make_unique<DevicesTabViewModel>(std::move(deps));
    }

    // Reads the alias and not the edited name, so a record keeps its name here even after an edit.
    QStringList storedNames() const {
        QStringList names;
        for (const auto& r : holder->state())
            names << r.alias;
        return names;
    }

    class OwnName : public StateNotifier<QString> {
    public:
        using StateNotifier::setState;
    } own;
    std::shared_ptr<test::MemoryFavoritesStore> store =
        std::make_shared<test::MemoryFavoritesStore>();
    std::unique_ptr<FavoritesNotifier> holder = std::make_unique<FavoritesNotifier>(store);
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QString settingsName = "Studio";
    int settingsPort = 41283;
    int serverPort = 41283;
    std::optional<QString> restartFailure;
    QStringList calls;
};

} // namespace

TEST(DevicesListLayout, CardsWhenTheWindowIsWideOrTheColumnIsFull) {
    struct Case {
        const char* name;
        double windowWidth;
        double availableWidth;
        DevicesListLayout expected;
    };
    // The numbers fit a column of 468: 600 less twice 66 and 500 less twice 16 both leave it. At
    // 400 there is no room to centre, and 16 remains as the least. In the compact window 500 is
    // just enough for the full column with its margins; at 499 the cards are given up.
    const std::vector<Case> cases = {
        {"wide window, column centred in 600", 900, 600, {true, 66, 66, 16}},
        {"wide window, narrow column", 900, 400, {true, 16, 16, 16}},
        {"compact window, full column", 650, 500, {true, 16, 16, 8}},
        {"compact window, narrow column", 650, 499, {false, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(devicesListLayout(c.windowWidth, c.availableWidth), c.expected);
    }
}

TEST_F(DevicesTab, ShowsTheOwnNameAndTheSavedDevicesAndFollowsBoth) {
    auto tab = makeTab();
    EXPECT_EQ(tab->ownName(), "Studio");
    ASSERT_EQ(tab->devices().size(), 3);
    auto desk = record("Desk");
    desk.editedAlias = "Office";
    // Saving under a known fingerprint changes the record in place, so Desk stays the first row
    // and its id is kept while the shown name becomes the edited one.
    test::runTask(favorites().dispatch(SaveFavoriteAction{desk}));
    own.setState("-");
    EXPECT_EQ(tab->ownName(), "-");
    const QVariantMap first = tab->devices().front().toMap();
    EXPECT_EQ(first.value("name").toString(), "Office");
    EXPECT_EQ(first.value("id").toString(), "Desk-id");
    EXPECT_EQ(first.value("icon").toString(), "desktop");
}

// A screen reader hears the label and the name as one text, in the language picked later too.
TEST_F(DevicesTab, TheSpokenNameIsTheLabelAndTheNameInTheCurrentLanguage) {
    auto tab = makeTab();
    QSignalSpy changed(tab.get(), &DevicesTabViewModel::changed);
    EXPECT_EQ(tab->ownNameSpoken(), "Other devices see this device as: Studio");
    // The language is shared by the whole process, so the German text and the signal count are
    // taken first and English is set again before the checks. Counting before the switch back
    // matters: the return to English could otherwise hide a missing signal.
    test::runTask(localeSettings().setAppLocale(AppLocale::de));
    const QString german = tab->ownNameSpoken();
    const int changes = int(changed.size());
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
    EXPECT_EQ(german, "Andere Geräte sehen dieses Gerät als: Studio");
    EXPECT_GE(changes, 1) << "the view was not told of the new language";
}

TEST_F(DevicesTab, DeleteAsksAndRemovesOnlyWhenConfirmedWhileTheTabLives) {
    struct Case {
        const char* name;
        std::optional<bool> answer;
        bool tabClosesFirst;
        QStringList remaining;
    };
    // Only a plain yes deletes; no and a dismissed dialog are treated alike. In the last row the
    // answer is yes as well, yet the record stays because the tab went first.
    const std::vector<Case> cases = {
        {"confirmed", true, false, {"Laptop", "Tower"}},
        {"cancelled", false, false, {"Desk", "Laptop", "Tower"}},
        {"dismissed", std::nullopt, false, {"Desk", "Laptop", "Tower"}},
        {"confirmed after the tab closed", true, true, {"Desk", "Laptop", "Tower"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The confirmed row deletes Desk, so the three records are restored before each row.
        freshRecords();
        auto tab = makeTab();
        dialogs->asked.clear();
        dialogs->confirmed = c.answer;
        test::Gate gate;
        dialogs->gate = &gate;
        // Stops inside the confirm dialog at the closed gate, which leaves room to destroy the tab
        // while the question is still open.
        auto running = tab->deleteDevice(0);
        if (c.tabClosesFirst)
            tab.reset();
        gate.open();
        test::runTask(std::move(running));
        dialogs->gate = nullptr;
        EXPECT_EQ(dialogs->asked,
                  QStringList{"confirm: Delete Desk? | This action cannot be undone."});
        EXPECT_EQ(storedNames(), c.remaining);
    }
}

TEST_F(DevicesTab, AnEditIsSavedEvenAfterTheTabClosedAndACancelChangesNothing) {
    auto tab = makeTab();
    auto laptop = record("Laptop");
    laptop.editedAlias = "Kitchen";
    laptop.allowCapture = false;
    dialogs->edited = laptop;
    test::Gate gate;
    dialogs->gate = &gate;
    // Unlike a deletion, this must finish without its tab: once the gate opens the task saves the
    // edited record, so it cannot rely on the model that started it.
    auto running = tab->editDevice(1);
    tab.reset();
    gate.open();
    test::runTask(std::move(running));
    EXPECT_EQ(dialogs->asked, QStringList{"edit: Laptop-id"});
    // Still three records and the edit at index 1: the save replaced Laptop where it stood and did
    // not append a second one.
    ASSERT_EQ(favorites().state().size(), 3);
    EXPECT_EQ(favorites().state()[1], laptop);

    dialogs->gate = nullptr;
    dialogs->edited = std::nullopt;
    tab = makeTab();
    // Compared with the store's texts after the cancelled edit, to show that nothing was written.
    const QStringList before = store->texts;
    test::runTask(tab->editDevice(0));
    EXPECT_EQ(store->texts, before);
}

TEST_F(DevicesTab, DraggingTheFirstOfThreeToTheEndMovesItLastEverywhere) {
    auto tab = makeTab();
    ReorderableItems list;
    list.setSource(tab->devices());
    QSignalSpy moved(&list, &ReorderableItems::moved);
    QObject::connect(&list, &ReorderableItems::moved, tab.get(), &DevicesTabViewModel::move);

    // Dragged by two and a half rows of 64: past the middle of the last row.
    const int slot = list.dropSlot(0, 160, 64);
    EXPECT_EQ(slot, 3);
    list.drop(0, slot);
    ASSERT_EQ(moved.size(), 1);
    // The signal carries final indexes, not slots. Slot 3 is counted with the dragged row still in
    // place; once it is taken out, the end of the list is index 2.
    EXPECT_EQ(moved.front(), (QVariantList{0, 2}));
    // The working copy moved at once, before the stored list answered.
    EXPECT_EQ(list.items().back().toMap().value("name").toString(), "Desk");

    // The signal starts the move and nothing here can await it, so the stored order is polled for
    // up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedNames().back() == "Desk"; }, 5000));
    EXPECT_EQ(storedNames(), (QStringList{"Laptop", "Tower", "Desk"}));
    // The tab hands the list its new order, which is the working copy already.
    list.setSource(tab->devices());
    // Handing over an order the list already shows must not emit moved again, or each update from
    // the tab would ask for another move.
    EXPECT_EQ(moved.size(), 1);

    // The capture tab lists the stored devices in the same order.
    NearbyDevicesState nearby;
    for (const auto& r : favorites().state()) {
        Device d;
        // Built from the alias because the records share one address, and the nearby map is keyed
        // by address.
        d.ip = r.alias + ".lan";
        d.fingerprint = r.fingerprint;
        d.alias = r.alias;
        d.deviceType = r.deviceType;
        nearby.devices.put(d.ip, d);
    }
    // With no type bits set and unpaired devices not hidden, the three devices are all visible and
    // just their order is under test.
    const auto captureList = buildDeviceListView(nearby, favorites().state(), false, 0);
    QStringList order;
    for (const auto& d : captureList.visibleDevices)
        order << d.alias;
    EXPECT_EQ(order, (QStringList{"Laptop", "Tower", "Desk"}));
}

TEST(ReorderRules, DropSlotsAndTheirFinalIndexes) {
    struct Case {
        const char* name;
        int from;
        double dy;
        int slot;
        int to;
    };
    // Rows of 10 in a list of four.
    const std::vector<Case> cases = {
        {"not moved", 1, 0, 1, 1},
        {"less than half a row down stays", 1, 4, 2, 1},
        {"past the next row's middle", 1, 11, 3, 2},
        {"far beyond the end", 0, 500, 4, 3},
        {"up past the previous row's middle", 2, -11, 1, 1},
        {"less than a row up stays", 2, -9, 2, 2},
        {"far above the start", 3, -500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = reorderDropSlot(c.from, c.dy, 10, 4);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(reorderTargetIndex(c.from, slot), c.to);
    }
}

TEST_F(DevicesTab, RenameChangesNothingForTheSameOrAnEmptyName) {
    for (const QString& answer : {QString("Studio"), QString()}) {
        SCOPED_TRACE(answer.toStdString());
        dialogs->name = answer;
        // The temporary tab lives until the end of the statement, and so until the rename has
        // finished.
        test::runTask(makeTab()->renameDevice());
        EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    }
    // A dismissed dialog gives no name at all, a separate case from the empty name in the loop.
    dialogs->name = std::nullopt;
    test::runTask(makeTab()->renameDevice());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(dialogs->asked.front(), "name: Device name | Studio");
}

TEST_F(DevicesTab, ANewNameRestartsTheServerStoresWhatItRunsWithAndStartsOver) {
    dialogs->name = "Office";
    // The settings ask for 5000 and the server reports 41283. The name is stored first, the
    // restart uses 5000, and then the name and port the server reports are stored, so the settings
    // end at 41283. Nearby devices are cleared before the scan that finds them anew.
    settingsPort = 5000;
    serverPort = 41283; // the start replaced a port it could not use
    test::runTask(makeTab()->renameDevice());
    EXPECT_EQ(calls,
              (QStringList{"setDeviceName Office", "restart Office:5000", "setDeviceName Office",
                           "setPort 41283", "clearNearbyDevices", "scan"}));
}

TEST_F(DevicesTab, AFailedRestartShowsItsTextKeepsTheNewNameAndTheOldPort) {
    dialogs->name = "Office";
    settingsPort = 5000;
    // The restart throws, and the error's text goes to the dialogs. The name was stored before the
    // restart and stays; storing the port, clearing the nearby devices and scanning come after it
    // and are skipped.
    restartFailure = "Address already in use";
    test::runTask(makeTab()->renameDevice());
    EXPECT_EQ(dialogs->errors, QStringList{"Address already in use"});
    EXPECT_EQ(settingsName, "Office");
    EXPECT_EQ(settingsPort, 5000);
    EXPECT_EQ(calls, (QStringList{"setDeviceName Office", "restart Office:5000"}));
}
