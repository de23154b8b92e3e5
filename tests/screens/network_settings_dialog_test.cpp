// The "Port" dialog: what each field text stores, the range check and its notice, the switches
// stored only on save, one save for Enter and "OK", and the dialog itself on the root: digits
// only in the port field, the group field closed while multicast is off, the stored port as its
// answer.

#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/settings/network_settings_dialog.h"
#include "support/qt_printers.h"
#include "support/root_fixture.h"
#include "support/test_env.h"
#include "view_search.h"

#include <QFile>
#include <QImage>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Settings over a real preferences file in a temporary home.
struct Stored {
    // The order of these members matters: each initialiser below uses the ones above it, with the
    // paths taken from the temporary home and the service built on the store. Destruction runs the
    // other way, so the home goes last.
    test::TemporaryHome home;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open();
    PersistenceService service{store,
                               makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport",
                               false,
                               std::nullopt,
                               localeSettings()};
    SettingsNotifier settings{service};

    // Reads the file from disk on each call, so a check sees what was really written and not what
    // the settings hold in memory. A file that can't be opened gives an empty object, for which
    // every contains() is false.
    Json file() const {
        QFile f(store->filePath());
        return f.open(QIODevice::ReadOnly) ? parseJson(f.readAll()) : Json::object();
    }
};

struct Dialog {
    // The callbacks made in deps() hold this object's address, so a Dialog must stay where it was
    // built. The two lists are declared before the model and therefore exist before it and outlive
    // it. The Stored must outlive the Dialog too, since the model gets a pointer to its settings.
    explicit Dialog(Stored& stored) : model(stored.settings.state(), deps(stored)) {}
    NetworkSettingsViewModel::Dependencies deps(Stored& stored) {
        NetworkSettingsViewModel::Dependencies d;
        d.settings = &stored.settings;
        d.showError = [this](QString message) { errors << message; };
        d.close = [this](int port) { closedWith.push_back(port); };
        return d;
    }
    QStringList errors;
    // A list and not a single value, so that a dialog closing twice is seen: a second close would
    // give two entries.
    std::vector<int> closedWith;
    NetworkSettingsViewModel model;
};

} // namespace

TEST(NetworkDialogTexts, TheGroupTextSplitsIntoGroupAndPort) {
    struct Case {
        const char* text;
        const char* group;
        std::optional<int> port;
    };
    const std::vector<Case> cases = {
        {"239.1.2.3:5000", "239.1.2.3", 5000},
        {"239.1.2.3", "239.1.2.3", std::nullopt},
        {"239.1.2.3:0", "239.1.2.3", std::nullopt},
        {"239.1.2.3:x", "239.1.2.3", std::nullopt},
        {"", "", std::nullopt},
        {"239.1.2.3:5000:9", "239.1.2.3", 5000},
        {" 239.1.2.3:70000 ", "239.1.2.3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [group, port] = dialogMulticastGroup(c.text);
        EXPECT_EQ(group, c.group);
        EXPECT_EQ(port, c.port);
    }
}

TEST(NetworkDialogTexts, ThePortTextGivesThePortOr41283) {
    // Text that is no port from 1 to 65535 falls back to 41283, including the empty text and a
    // number of 25 digits, which no int can hold. Spaces around a valid port do no harm.
    const std::vector<std::pair<const char*, int>> cases = {
        {"0", 41283},       {"70000", 41283}, {"", 41283}, {"1234567890123456789012345", 41283},
        {" 41999 ", 41999}, {"65535", 65535}, {"1", 1},    {"-5", 41283},
    };
    for (const auto& [text, port] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dialogPort(text), port);
    }
}

TEST(NetworkDialog, ASaveStoresEveryValueAndClosesWithThePort) {
    Stored stored;
    Dialog dialog(stored);
    // The edit returns the text the field should show: the letters and the space are dropped from
    // "4a1b9 9x9", which leaves 4, 1, 9, 9, 9.
    EXPECT_EQ(dialog.model.editPort("4a1b9 9x9"), "41999");
    dialog.model.setGroupText(" 239.1.2.3:5000 ");
    dialog.model.setRangeText("192.168.0.1-99");
    dialog.model.setMulticastOn(false);
    dialog.model.setMdnsOn(false);
    dialog.model.setScanOn(false);
    // Nothing is stored before the save.
    EXPECT_FALSE(stored.file().contains("port"));
    EXPECT_FALSE(stored.file().contains("multicast_scan"));
    test::runTask(dialog.model.save());
    const Json file = stored.file();
    EXPECT_EQ(file["port"], 41999);
    // Switching multicast off does not discard the group: it is stored trimmed and split from its
    // port, next to a switch that is false.
    EXPECT_EQ(file["multicast_group"], "239.1.2.3");
    EXPECT_EQ(file["multicast_port"], 5000);
    EXPECT_EQ(file["multicast_scan"], false);
    EXPECT_EQ(file["mdns_scan"], false);
    EXPECT_EQ(file["full_net_scan"], false);
    EXPECT_EQ(file["scan_ip_range"], "192.168.0.1-99");
    // The settings in memory must agree with the file, or the running app would go on with the old
    // port until it is started again.
    EXPECT_EQ(stored.settings.state().port, 41999);
    EXPECT_EQ(dialog.closedWith, std::vector<int>{41999});
    EXPECT_TRUE(dialog.errors.isEmpty());
}

TEST(NetworkDialog, TheRangeIsCheckedStoredOrRemoved) {
    struct Case {
        const char* name;
        const char* range;
        Json stored; // null: no range is stored
        bool error;
    };
    const std::vector<Case> cases = {
        {"letters keep the old range", "abc-def", "10.0.0.1-9", true},
        {"an empty range removes it", "  ", nullptr, false},
        {"a range is stored trimmed", " 192.168.0.1-99 ", "192.168.0.1-99", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stored stored;
        // An old range and a port other than 41283 are stored first. Only then does a missing
        // range show that it was removed, and 41283 in the file show that it was written.
        test::runTask(stored.settings.setScanIpRange(QStringLiteral("10.0.0.1-9")));
        test::runTask(stored.settings.setPort(5000));
        Dialog dialog(stored);
        EXPECT_EQ(dialog.model.rangeText(), "10.0.0.1-9");
        dialog.model.setRangeText(c.range);
        // 70000 is out of range, so the save must store the fallback 41283, in the same run that
        // may also reject the range.
        dialog.model.editPort("70000");
        test::runTask(dialog.model.save());
        const Json file = stored.file();
        // A null in the table asks for the key to be absent, which is stricter than a key that is
        // present with a null value.
        if (c.stored.is_null())
            EXPECT_FALSE(file.contains("scan_ip_range"));
        else
            EXPECT_EQ(file["scan_ip_range"], c.stored);
        EXPECT_EQ(dialog.errors, c.error ? QStringList{"Invalid IP range"} : QStringList{});
        // The port is stored and answered after the range error too.
        EXPECT_EQ(file["port"], 41283);
        EXPECT_EQ(dialog.closedWith, std::vector<int>{41283});
    }
}

TEST(NetworkDialog, StartsFromTheSettingsAndEnterThenOkSavesOnce) {
    Stored stored;
    test::runTask(stored.settings.setMulticastGroup(QStringLiteral("239.9.9.9")));
    test::runTask(stored.settings.setMulticastPort(6000));
    test::runTask(stored.settings.setFullNetScan(false));
    Dialog dialog(stored);
    // No port was stored here, so the field starts with the fallback, while the group field joins
    // the two stored values with a colon.
    EXPECT_EQ(dialog.model.portText(), "41283");
    EXPECT_EQ(dialog.model.groupText(), "239.9.9.9:6000");
    EXPECT_EQ(dialog.model.rangeText(), "");
    EXPECT_TRUE(dialog.model.multicastOn());
    EXPECT_FALSE(dialog.model.scanOn());

    int changes = 0;
    // Connected after the three writes above, so that their state changes are not counted.
    QObject::connect(&stored.settings, &NotifierBase::stateChanged, [&] { ++changes; });
    dialog.model.editPort("5001");
    dialog.model.submit(); // Enter in a field
    dialog.model.submit(); // "OK" while that save runs
    // submit() hands back no task to wait for, so the close callback is the sign that the save has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.closedWith.empty(); }, 5000));
    // The wait ends at the first close. These extra rounds of the event loop give a second save,
    // had one been started, the chance to close again and add a second 5001.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(dialog.closedWith, std::vector<int>{5001});
    // One state change: the port; the other values were stored as they were.
    EXPECT_EQ(changes, 1);
}

TEST(NetworkDialog, AClosedDialogStopsItsSave) {
    Stored stored;
    Dialog dialog(stored);
    dialog.model.editPort("5002");
    dialog.model.setMulticastOn(false);
    // The dialog is gone before the save begins. The task must still run to its end, but without
    // writing a value or calling close.
    dialog.model.dialogClosed();
    test::runTask(dialog.model.save());
    EXPECT_FALSE(stored.file().contains("port"));
    EXPECT_FALSE(stored.file().contains("multicast_scan"));
    EXPECT_TRUE(dialog.closedWith.empty());
}

namespace {

class NetworkDialogView : public test::RootFixture {
protected:
    void SetUp() override { start(); }

    // Searches only below the dialog, so an item of the same name elsewhere on the root can't be
    // picked up. The dialog must be open.
    QQuickItem* inDialog(const QString& name) {
        return test::findItemIn(object("networkSettingsDialog"), name);
    }
    void open() {
        // The dialog's task ends only when the dialog closes, so it runs detached and the test
        // goes on using the view. The fixture is passed as a parameter because a coroutine keeps
        // its parameters in its own frame, whereas captures would die with the temporary lambda.
        runDetached(
            [](NetworkDialogView* self) -> QCoro::Task<> {
                auto shown = showNetworkSettingsDialog(self->navigation(), self->stored.settings,
                                                       &self->notices());
                self->answer = co_await std::move(shown);
                self->answered = true;
            }(this),
            "network dialog");
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_NE(waitOpened("networkSettingsDialog"), nullptr);
        settle();
    }

    // Sends real key events one by one, so the field's own filter is exercised, which setting the
    // text property might not do. Meant for Latin-1 text: any other character turns into 0.
    void typeText(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }

    Stored stored;
    std::optional<int> answer;
    // Kept apart from the answer because an empty answer is also a valid outcome: cancelling gives
    // one.
    bool answered = false;
};

} // namespace

TEST_F(NetworkDialogView, TypesDigitsOnlyKeepsTheGroupClosedAndAnswersThePort) {
    // Both values are stored before the dialog opens, since it takes its starting texts and
    // switches from the settings at that moment.
    test::runTask(stored.settings.setMulticastScan(false));
    test::runTask(stored.settings.setScanIpRange(QStringLiteral("192.168.0.1-99")));
    open();
    QQuickItem* port = inDialog("portField");
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->hasActiveFocus());
    savePngs("network-settings-dialog");
    test::saveRightToLeftPng(*window, "network-settings-dialog");
    // Each switch shows its thumb under the software renderer these views run on: the pixel
    // at the thumb's centre has the thumb's colour, not the track's or the dialog's.
    const QImage shot = window->grabWindow();
    for (const char* name : {"multicastSwitch", "mdnsSwitch", "scanSwitch"}) {
        SCOPED_TRACE(name);
        auto* indicator = inDialog(name)->property("indicator").value<QQuickItem*>();
        ASSERT_NE(indicator, nullptr);
        auto* thumb = indicator->property("handle").value<QQuickItem*>();
        ASSERT_NE(thumb, nullptr);
        const QPointF centre = thumb->mapToScene({thumb->width() / 2, thumb->height() / 2});
        // The position is in logical units but the grabbed image is in device pixels. At a ratio
        // of 2, the point (100, 40) is read at pixel (200, 80).
        const QColor drawn = shot.pixelColor(centre.toPoint() * shot.devicePixelRatio());
        const QColor wanted = thumb->property("color").value<QColor>();
        // The differences of the three channels are added up, and a total of 24 leaves room for
        // blending and rounding: 8 off in each channel still passes.
        EXPECT_LE(std::abs(drawn.red() - wanted.red()) + std::abs(drawn.green() - wanted.green()) +
                      std::abs(drawn.blue() - wanted.blue()),
                  24)
            << drawn.name().toStdString() << " for " << wanted.name().toStdString();
    }
    for (const char* name :
         {"portField", "groupField", "rangeField", "multicastSwitch", "mdnsSwitch", "scanSwitch",
          "networkCancel", "networkOk", "portHintTile", "groupHintTile", "rangeHintTile"}) {
        SCOPED_TRACE(name);
        QQuickItem* control = inDialog(name);
        ASSERT_NE(control, nullptr);
        // The name is an attached property, which a plain property() call does not find. Reading
        // it takes the item's QML context, where the Accessible type is known.
        EXPECT_FALSE(QQmlProperty::read(control, "Accessible.name", qmlContext(control))
                         .toString()
                         .isEmpty());
    }

    // Selects the stored port so that the typing replaces it instead of adding to it. Of
    // "4x2y0z01" the digits 4, 2, 0, 0, 1 remain.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    typeText("4x2y0z01");
    settle();
    EXPECT_EQ(port->property("text").toString(), "42001");

    // Multicast is off: the group field takes no input, yet its text is saved.
    QQuickItem* group = inDialog("groupField");
    EXPECT_FALSE(group->isEnabled());
    click(group);
    settle();
    EXPECT_FALSE(group->hasActiveFocus());
    EXPECT_EQ(group->property("text").toString(), "224.0.0.192");

    click(inDialog("networkOk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_EQ(answer, 42001);
    EXPECT_EQ(stored.file()["multicast_group"], "224.0.0.192");
    EXPECT_EQ(stored.file()["multicast_scan"], false);
    EXPECT_EQ(stored.file()["scan_ip_range"], "192.168.0.1-99");
}

TEST_F(NetworkDialogView, CancelStoresNothingAndAnswersNone) {
    open();
    // Makes a change that differs from the stored state, so that a cancel which saved after all
    // would leave the key in the file.
    click(inDialog("multicastSwitch"));
    settle();
    click(inDialog("networkCancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(stored.file().contains("multicast_scan"));
}

// In every locale at a phone's and a desktop's width no label of the dialog is cut, with the
// range's field shown.
TEST_F(NetworkDialogView, NoLabelIsCutInAnyLocale) {
    test::runTask(stored.settings.setScanIpRange(QStringLiteral("192.168.0.1-99")));
    open();
    const QStringList cut = sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}
