// The devices tab and its dialogs on the real root, driven through the window: the tab without
// and with saved devices, a delete through the confirmation dialog, a row dragged by its handle
// to the end, a row's tap opening the edit dialog (an emptied name clears the edited one), the
// rename through the name dialog, the add-device dialog's rows and its way to the look-up, whose
// failure row shows for a host name; PNGs of each in light and dark.

#include "foundation/devices/favorites_notifier.h"
#include "screens/devices/device_edit_dialog.h"
#include "screens/devices/device_screens.h"
#include "screens/devices/devices_tab_view_model.h"
#include "screens/kit/view_kit.h"
#include "screens/root/root_screens.h"
#include "support/memory_stores.h"
#include "support/root_fixture.h"

#include <QQmlComponent>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// The id, fingerprint and pair id are all built from the name: "Desk" gives "Desk-id", "desk-fp"
// and "Desk-pair". Two records made from one name therefore stand for the same device, which the
// edit test uses to save Laptop a second time with an edited name.
FavoriteDevice record(const QString& name, DeviceType type) {
    FavoriteDevice r;
    r.id = name + "-id";
    r.fingerprint = name.toLower() + "-fp";
    r.ip = "10.0.0.9";
    r.port = 41283;
    r.alias = name;
    r.deviceType = type;
    r.pairId = name + "-pair";
    return r;
}

Device nearby(const QString& alias, DeviceType type) {
    Device d;
    d.ip = "10.0.0." + QString::number(alias.size());
    d.port = 41283;
    d.alias = alias;
    d.fingerprint = alias.toLower() + "-fp";
    d.deviceType = type;
    return d;
}

// The item or popup of that name under `from`, through both the visual children (a Repeater's
// rows are only those) and the QObject children (a popup hangs off its navigator).
QObject* findIn(QObject* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    // The search is depth first, with visual children before QObject children, and the first match
    // wins. A name that occurs in several rows needs a narrower start, which inRow() gives.
    if (auto* item = qobject_cast<QQuickItem*>(from))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findIn(child, name))
                return found;
    for (QObject* child : from->children())
        if (QObject* found = findIn(child, name))
            return found;
    return nullptr;
}

// Makes the inherited setState public and takes over the base's constructors, so the fixture can
// start it with a name.
class OwnName : public StateNotifier<QString> {
public:
    using StateNotifier::setState;
    using StateNotifier::StateNotifier;
};

// The root and its window come from RootFixture; this class adds an in-memory favorites store, the
// own name and `calls`, the log in which the fake dependencies note what was asked of them, in
// order.
class DeviceViews : public test::RootFixture {
protected:
    void SetUp() override {
        // mountRootScreens dereferences root, so start() has to come first. showTab() later reads
        // ScreenRoutesProvider from the same container.
        start();
        mountRootScreens(container, *root);
    }

    // The order matters: the tests address rows by index, with Desk at 0, Laptop at 1 and Tower at
    // 2.
    void saveThree() {
        save(record("Desk", DeviceType::windows));
        save(record("Laptop", DeviceType::mac));
        save(record("Tower", DeviceType::linux));
    }
    // Goes through the notifier's own action rather than the store, so a tab that is already
    // showing hears of the change. runTask carries the dispatch through before the caller reads
    // the state.
    void save(FavoriteDevice r) {
        SaveFavoriteAction action{std::move(r)};
        test::runTask(favorites.dispatch(std::move(action)));
    }
    // Lists display names in stored order. For a record whose edited name has been cleared, that
    // is the alias again.
    QStringList storedNames() const {
        QStringList names;
        for (const auto& r : favorites.state())
            names << r.displayName();
        return names;
    }

    // The tab as a page on the root's navigator; rows open the app's edit dialog.
    void showTab() {
        DevicesTabViewModel::Dependencies deps;
        deps.favorites = &favorites;
        deps.ownDevice = &own;
        deps.ownName = [this] { return own.state(); };
        deps.dialogs = std::make_shared<NavigatorDeviceDialogs>(
            container.readShared<ScreenRoutesProvider>(), showDeviceEditDialog);
        // A reference into deps, so the fields below must be filled before deps is moved into the
        // model.
        RenameDevice& rename = deps.rename;
        rename.dialogs = deps.dialogs;
        rename.deviceName = [this] { return own.state(); };
        rename.port = [] { return 41283; };
        rename.setDeviceName = [this](QString name) -> QCoro::Task<> {
            calls << "setDeviceName " + name;
            co_return;
        };
        rename.setPort = [](int) -> QCoro::Task<> { co_return; };
        // Answers like a server that came up under the requested alias and port; an empty optional
        // would mean that no state came back.
        rename.restartServer = [this](QString alias,
                                      int port) -> QCoro::Task<std::optional<ServerState>> {
            calls << "restart " + alias;
            ServerState state;
            state.alias = alias;
            state.port = port;
            co_return state;
        };
        rename.clearNearbyDevices = [this] { calls << "clearNearbyDevices"; };
        rename.startScan = [this] { calls << "scan"; };
        auto* model = new DevicesTabViewModel(std::move(deps));

        QQmlComponent component(root->engine(),
                                QUrl("qrc:/qt/qml/Glanceport/App/screens/devices/DevicesTab.qml"));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Initial properties are set before the component completes, so the tab's bindings already
        // find viewModel and kit when they are first evaluated.
        auto* tab = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"viewModel", QVariant::fromValue<QObject*>(model)},
             {"kit", QVariant::fromValue<QObject*>(root->kit())}}));
        ASSERT_NE(tab, nullptr) << component.errorString().toStdString();
        // The model was made with a bare new. From here the tab owns the model and the root owns
        // the tab, so both go with their QObject parent.
        model->setParent(tab);
        tab->setParent(root);
        // The navigator and the page go in as parameters, not captures: a coroutine's frame keeps
        // its own copies of parameters, while captures live in the lambda object, a temporary that
        // is gone after this statement.
        runDetached(
            [](QPointer<Navigator> on, QQuickItem* page) -> QCoro::Task<> {
                auto pushed = on->pushPage(page, PageTransition::none);
                co_await std::move(pushed);
            }(&navigation(), tab),
            "push");
        // The push runs detached, so the navigator must come to rest and the layout settle before
        // a test looks up items or clicks at their positions.
        waitStackIdle();
        settle();
    }

    // The root is searched first, then the window's content item, so a name present in both
    // resolves to the one under the root.
    QObject* object(const QString& name) const {
        QObject* found = findIn(root, name);
        return found ? found : findIn(window->contentItem(), name);
    }
    QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(object(name)); }
    // isVisible() is the effective visibility: an item under a hidden parent counts as not
    // showing. An item that does not exist gives false as well. A popup is no QQuickItem, so this
    // suits the items inside a popup, not the popup itself.
    bool showing(const QString& name) const {
        const QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // Looks the popup up again on each poll, since it may be created only after the wait has
    // begun. `opened` turns true once the enter transition has ended, so positions are final for
    // clicks and pictures. After five seconds the test is marked failed and the last find,
    // possibly null, is returned.
    QObject* waitOpened(const QString& name) {
        QObject* popup = nullptr;
        const bool opened = QTest::qWaitFor(
            [&] {
                popup = object(name);
                return popup && popup->property("opened").toBool();
            },
            5000);
        EXPECT_TRUE(opened) << name.toStdString();
        return popup;
    }
    // Starts the search at one row, because the rows repeat the same object names. A missing row
    // yields null, since findIn accepts a null start.
    QQuickItem* inRow(int index, const QString& name) {
        return qobject_cast<QQuickItem*>(findIn(item("reorderRow" + QString::number(index)), name));
    }
    QPoint centreOf(QQuickItem* target) {
        return target->mapToScene({target->width() / 2, target->height() / 2}).toPoint();
    }
    // Inside a popup: its own items, which live in the window's overlay.
    QQuickItem* inPopup(const QString& popup, const QString& name) {
        // A popup's header and footer are items of their own beside the content item, so each is
        // searched in turn. A popup without one of them hands findIn a null, which it answers with
        // null.
        QObject* found = object(popup);
        if (!found)
            return nullptr;
        QObject* content = found->property("contentItem").value<QObject*>();
        for (QObject* from : {found, content, found->property("header").value<QObject*>(),
                              found->property("footer").value<QObject*>()})
            if (QObject* hit = findIn(from, name))
                return qobject_cast<QQuickItem*>(hit);
        return nullptr;
    }
    // The keys go to the window, and so to whichever item has the focus; the field must be focused
    // before the call. Each character passes through Latin-1, so keep the text within that range.
    void typeText(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }

    // The add dialog's dependencies over `devices` and the saved ones: not scanning, scans
    // doing nothing, each pairing recorded in `calls`.
    AddDeviceViewModel::Dependencies addDeviceDeps(StateNotifier<QList<Device>>& devices) {
        // The lambda for nearbyDevices and the nearby pointer both refer to the caller's
        // `devices`, which must outlive the dialog. openLookUp is not set here; each test sets its
        // own.
        AddDeviceViewModel::Dependencies deps;
        deps.nearby = &devices;
        deps.favorites = &favorites;
        deps.nearbyDevices = [&devices] { return devices.state(); };
        deps.savedDevices = [this] { return favorites.state(); };
        deps.scanning = [] { return false; };
        deps.startScan = [] {};
        deps.scanNow = [] {};
        deps.pair = [this](Device d) -> QCoro::Task<> {
            calls << "pair " + d.alias;
            co_return;
        };
        return deps;
    }

    ProviderContainer container;
    std::shared_ptr<test::MemoryFavoritesStore> store =
        std::make_shared<test::MemoryFavoritesStore>();
    // Members are initialised in the order of declaration, so `store` has to stay above this line.
    FavoritesNotifier favorites{store};
    OwnName own{QStringLiteral("Studio")};
    QStringList calls;
};

} // namespace

TEST_F(DeviceViews, WithoutSavedDevicesTheCardAndTheHintShowUntilTheFirstPairing) {
    showTab();
    EXPECT_TRUE(showing("noPairedDevicesView"));
    EXPECT_TRUE(showing("noPairedDevices"));
    EXPECT_FALSE(showing("savedDevicesList"));
    EXPECT_EQ(item("ownDeviceName")->property("text").toString(), "Studio");
    savePngs("devices-tab-empty");

    // Saved while the tab is already on screen: the switch from the hint to the list has to come
    // from the notifier's change, not from building the page anew.
    save(record("Desk", DeviceType::windows));
    settle();
    EXPECT_FALSE(showing("noPairedDevicesView"));
    EXPECT_TRUE(showing("savedDevicesList"));
    EXPECT_EQ(inRow(0, "savedDeviceName")->property("text").toString(), "Desk");
    // The card is the list's header now.
    EXPECT_TRUE(item("savedDevicesList")->findChild<QQuickItem*>("ownDeviceCard"));
}

TEST_F(DeviceViews, DeletingAsksFirstAndRemovesTheRow) {
    saveThree();
    showTab();
    savePngs("devices-tab");
    click(inRow(1, "savedDeviceDelete"));
    QObject* dialog = waitOpened("confirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), "Delete Laptop?");
    EXPECT_EQ(dialog->property("message").toString(), "This action cannot be undone.");
    click(inPopup("confirmDialog", "confirmOk"));
    // The removal runs on after the click returns, so the test polls the state instead of reading
    // it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedNames().size() == 2; }, 5000));
    EXPECT_EQ(storedNames(), (QStringList{"Desk", "Tower"}));
    settle();
    EXPECT_EQ(inRow(1, "savedDeviceName")->property("text").toString(), "Tower");
    // Two rows are left, with indices 0 and 1. Tower has moved up from 2 to 1, so no row may carry
    // index 2.
    EXPECT_EQ(item("reorderRow2"), nullptr);
}

TEST_F(DeviceViews, ADraggedRowIsRaisedAndDroppedAtTheEnd) {
    saveThree();
    showTab();
    QQuickItem* row = item("reorderRow0");
    const QPoint from = centreOf(inRow(0, "savedDeviceDragHandle"));
    // The distance between the tops of two neighbouring rows, which also takes in any gap between
    // them.
    const int pitch =
        int(item("reorderRow1")->mapToScene({0, 0}).y() - row->mapToScene({0, 0}).y());
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    // Ten small moves, as a drag handler needs several to pass its start threshold and follow the
    // pointer. The path is two and a half pitches long: with a pitch of 60 the first move lands 15
    // below the start and the last 150 below, past the middle of the third row.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window.get(), from + QPoint(0, pitch * 5 / 2 * step / 10));
    // Polls until the elevation reads exactly 6, so that the picture shows the row fully raised;
    // the button is still held down here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->property("elevation").toDouble() == 6; }, 5000));
    EXPECT_TRUE(row->property("dragging").toBool());
    savePngs("devices-tab-dragging");
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + QPoint(0, pitch * 5 / 2));
    // Waits for the stored order, not only the one on screen. The other two rows keep their order
    // relative to each other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedNames().back() == "Desk"; }, 5000));
    EXPECT_EQ(storedNames(), (QStringList{"Laptop", "Tower", "Desk"}));
    settle();
    EXPECT_EQ(inRow(2, "savedDeviceName")->property("text").toString(), "Desk");
}

TEST_F(DeviceViews, ARowOpensTheEditDialogWhoseEmptiedNameClearsTheEditedName) {
    saveThree();
    // Same name, hence the same ids as the Laptop already saved: the save updates that record and
    // leaves it at index 1 instead of adding a fourth.
    auto laptop = record("Laptop", DeviceType::mac);
    laptop.editedAlias = "Kitchen";
    save(laptop);
    showTab();
    EXPECT_EQ(inRow(1, "savedDeviceName")->property("text").toString(), "Kitchen");
    click(item("savedDevice1"));
    ASSERT_NE(waitOpened("deviceEditDialog"), nullptr);
    EXPECT_EQ(inPopup("deviceEditDialog", "editShownName")->property("text").toString(), "Kitchen");
    click(inPopup("deviceEditDialog", "editNameButton"));
    settle();
    // The edit button has moved the focus into the name field, so the shortcut selects the whole
    // old name and the next key empties it.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    click(inPopup("deviceEditDialog", "editOk"));
    // The optional itself has to be empty. One that held an empty string would still count as set
    // and fail this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !favorites.state()[1].editedAlias; }, 5000));
    EXPECT_EQ(storedNames(), (QStringList{"Desk", "Laptop", "Tower"}));
    settle();
    EXPECT_EQ(inRow(1, "savedDeviceName")->property("text").toString(), "Laptop");
}

TEST_F(DeviceViews, RenamingTakesTheTrimmedNameFromTheNameDialog) {
    showTab();
    click(item("ownDeviceEditName"));
    QObject* dialog = waitOpened("deviceNameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), "Device name");
    QQuickItem* field = inPopup("deviceNameDialog", "deviceNameField");
    EXPECT_EQ(field->property("text").toString(), "Studio");
    // The field must have the focus on opening, as the keys below are sent without clicking it
    // first.
    EXPECT_TRUE(field->hasActiveFocus());
    savePngs("device-name-dialog");
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    // The typed text replaces the selected "Studio". Of "  Office " only "Office" may reach the
    // calls below.
    typeText("  Office ");
    click(inPopup("deviceNameDialog", "deviceNameOk"));
    // "scan" is the last entry of the expected sequence, so once it is there the list can be
    // compared as a whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains("scan"); }, 5000));
    EXPECT_EQ(calls, (QStringList{"setDeviceName Office", "restart Office", "setDeviceName Office",
                                  "clearNearbyDevices", "scan"}));
}

TEST_F(DeviceViews, TheAddDialogListsUnpairedDevicesAndLeadsToTheLookUp) {
    saveThree();
    // Desk is saved already and drops out, which leaves Studio Mac as row 0 and Den as row 1;
    // hence no row 2 is expected below.
    StateNotifier<QList<Device>> devices({nearby("Desk", DeviceType::windows),
                                          nearby("Studio Mac", DeviceType::mac),
                                          nearby("Den", DeviceType::linux)});
    AddDeviceViewModel::Dependencies deps = addDeviceDeps(devices);
    deps.scanning = [] { return true; };
    // The list's contains() compares whole entries, so "scan now" would not satisfy the wait for
    // "scan" further down.
    deps.startScan = [&] { calls << "scan"; };
    deps.scanNow = [&] { calls << "scan now"; };
    // Captures by reference: deps and the fixture are read only when the look-up row is clicked,
    // so deps must still be alive then.
    deps.openLookUp = [&] {
        LookUpAddressViewModel::Dependencies lookUp;
        lookUp.portSetting = [] { return 41283; };
        // Notes the address and finds no device, so the dialog stays open on a probed address and
        // its field can still be read.
        lookUp.fetchDeviceInfo = [&](QString ip, int) -> QCoro::Task<std::optional<Device>> {
            calls << "probe " + ip;
            co_return std::nullopt;
        };
        lookUp.pair = deps.pair;
        showLookUpAddressDialog(navigation(), lookUp);
    };
    showAddDeviceDialog(navigation(), deps);
    ASSERT_NE(waitOpened("addDeviceDialog"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains("scan"); }, 5000));
    EXPECT_FALSE(showing("noUnpairedDevices"));
    EXPECT_EQ(inPopup("addDeviceDialog", "unpairedDevice0")->property("text").toString(),
              "Studio Mac");
    EXPECT_EQ(inPopup("addDeviceDialog", "unpairedDevice2"), nullptr);
    savePngs("add-device-dialog");

    click(inPopup("addDeviceDialog", "lookUpAddressRow"));
    ASSERT_NE(waitOpened("lookUpAddressDialog"), nullptr);
    EXPECT_EQ(inPopup("lookUpAddressDialog", "lookUpPortHint")->property("text").toString(),
              "Port is optional. Default: 41283.");
    EXPECT_FALSE(showing("lookUpFailure"));
    // The add dialog closed on the way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("addDeviceDialog") == nullptr; }, 5000));
    // No click comes first: the look-up field already has the focus when its dialog is open.
    typeText("host.example");
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(showing("lookUpFailure"));
    savePngs("look-up-address-dialog");
    QQuickItem* field = inPopup("lookUpAddressDialog", "lookUpAddressField");
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    typeText("10.0.0.5");
    click(inPopup("lookUpAddressDialog", "lookUpSubmit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains("probe 10.0.0.5"); }, 5000));
    EXPECT_EQ(field->property("text").toString(), "10.0.0.5");
    // A host name has to fail in the dialog itself, before any probe is sent; only the numeric
    // address gets as far as fetchDeviceInfo.
    EXPECT_FALSE(calls.contains("probe host.example"));
}

TEST_F(DeviceViews, AnAddDialogRowClosesTheDialogAndPairs) {
    StateNotifier<QList<Device>> devices({nearby("Studio Mac", DeviceType::mac)});
    AddDeviceViewModel::Dependencies deps = addDeviceDeps(devices);
    deps.openLookUp = [] {};
    showAddDeviceDialog(navigation(), deps);
    ASSERT_NE(waitOpened("addDeviceDialog"), nullptr);
    click(inPopup("addDeviceDialog", "unpairedDevice0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("addDeviceDialog") == nullptr; }, 5000));
    // The whole list is compared: the scans of addDeviceDeps leave no trace, so one pairing must
    // be the only entry.
    EXPECT_EQ(calls, QStringList{"pair Studio Mac"});
    EXPECT_EQ(navigation().depth(), 0);
}

// The tab, the delete confirmation, the edit dialog and the add dialog, each in every locale at
// a phone's and a desktop's width: no label is cut. In Arabic a row's name leads at the right;
// in Turkish the confirmation's OK reads "Tamam".
TEST_F(DeviceViews, NoLabelIsCutInAnyLocaleInTheTabOrItsDialogs) {
    // A name with a digit and closing brackets at its end: in a right-to-left layout such
    // characters would change places if the name took on the layout's direction.
    save(record("Office-PC (2)", DeviceType::windows));
    save(record("Laptop", DeviceType::mac));
    showTab();
    // The cut labels of all the sweeps gather in one list that is checked at the end, so one
    // failure names them all.
    QStringList cut = sweepLabels();

    test::runTask(localeSettings().setAppLocale(AppLocale::ar));
    settle();
    EXPECT_GT(test::centreX(inRow(0, "savedDeviceName")),
              test::centreX(inRow(0, "savedDeviceDelete")));
    EXPECT_EQ(inRow(0, "savedDeviceName")->property("text").toString(), "Office-PC (2)");
    // The name stands at the row's right end, though it runs left to right itself.
    EXPECT_EQ(inRow(0, "savedDeviceName")->property("effectiveHorizontalAlignment").toInt(),
              int(Qt::AlignRight));
    EXPECT_EQ(item("ownDeviceName")->property("effectiveHorizontalAlignment").toInt(),
              int(Qt::AlignRight));

    test::runTask(localeSettings().setAppLocale(AppLocale::tr));
    settle();
    click(inRow(1, "savedDeviceDelete"));
    ASSERT_NE(waitOpened("confirmDialog"), nullptr);
    EXPECT_EQ(inPopup("confirmDialog", "confirmOk")->property("text").toString(), "Tamam");
    cut << sweepLabels();
    click(inPopup("confirmDialog", "confirmCancel"));
    // Each dialog must be gone before the next one opens, or a sweep would also measure labels of
    // the closing one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("confirmDialog") == nullptr; }, 5000));

    click(item("savedDevice0"));
    ASSERT_NE(waitOpened("deviceEditDialog"), nullptr);
    cut << sweepLabels();
    click(inPopup("deviceEditDialog", "editCancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("deviceEditDialog") == nullptr; }, 5000));

    StateNotifier<QList<Device>> devices({nearby("Studio Mac", DeviceType::mac)});
    AddDeviceViewModel::Dependencies deps = addDeviceDeps(devices);
    deps.pair = [](Device) -> QCoro::Task<> { co_return; };
    deps.openLookUp = [] {};
    showAddDeviceDialog(navigation(), deps);
    ASSERT_NE(waitOpened("addDeviceDialog"), nullptr);
    cut << sweepLabels();
    click(inPopup("addDeviceDialog", "addDeviceCancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("addDeviceDialog") == nullptr; }, 5000));

    LookUpAddressViewModel::Dependencies lookUp;
    lookUp.portSetting = [] { return 41283; };
    lookUp.fetchDeviceInfo = [](QString, int) -> QCoro::Task<std::optional<Device>> {
        co_return std::nullopt;
    };
    lookUp.pair = deps.pair;
    showLookUpAddressDialog(navigation(), lookUp);
    ASSERT_NE(waitOpened("lookUpAddressDialog"), nullptr);
    typeText("host.example");
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    // The failure row must be showing before the sweep, or its label would not be measured.
    ASSERT_TRUE(showing("lookUpFailure"));
    cut << sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}
