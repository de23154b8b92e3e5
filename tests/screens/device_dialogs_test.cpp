// The look-up and add-device dialogs' models: which typed addresses are dialled (and which send
// nothing), the busy state on every path, an answer after the dialog closed, a found device
// closing the dialog and pairing with the sheet; the add dialog's unpaired rows and pairing
// without the sheet.

#include "foundation/app_error.h"
#include "screens/devices/add_device_view_model.h"
#include "screens/devices/device_edit_dialog.h"
#include "screens/devices/look_up_address.h"
#include "screens/devices/look_up_address_view_model.h"
#include "support/gate.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace gp;

namespace {

// The fingerprint follows from the alias, so "Tower" gives "tower-fp". The add-device test writes
// that value by hand to make a saved record match a nearby device.
Device device(const QString& alias, const QString& ip) {
    Device d;
    d.ip = ip;
    d.port = 41283;
    d.alias = alias;
    d.fingerprint = alias.toLower() + "-fp";
    d.deviceType = DeviceType::mac;
    return d;
}

class LookUp : public ::testing::Test {
protected:
    // Builds the model over fakes that work on the fixture. The fakes read answer, throwing and
    // gate when a look-up runs, not when the dialog is built, so a test can change them between
    // two look-ups of the same dialog. What they record stays readable after the dialog is
    // destroyed.
    std::unique_ptr<LookUpAddressViewModel> makeDialog() {
        LookUpAddressViewModel::Dependencies deps;
        deps.portSetting = [] { return 41283; };
        deps.fetchDeviceInfo = [this](QString ip, int port) -> QCoro::Task<std::optional<Device>> {
            // Noted before the gate, so a look-up that is still held already counts as sent.
            probes << QStringLiteral("%1:%2").arg(ip).arg(port);
            if (gate)
                co_await *gate;
            if (throwing)
                throw AppError("socket gone");
            co_return answer;
        };
        deps.close = [this] { ++closes; };
        deps.pair = [this](Device d) -> QCoro::Task<> {
            paired << d.alias;
            co_return;
        };
        return std::make_unique<LookUpAddressViewModel>(std::move(deps));
    }

    QStringList probes;
    QStringList paired;
    int closes = 0;
    std::optional<Device> answer;
    bool throwing = false;
    // Not owned: it points at a gate local to a test, which has to set it back to null before that
    // gate goes out of scope.
    test::Gate* gate = nullptr;
};

} // namespace

TEST_F(LookUp, OnlyAStrictAddressWithAPortInRangeIsDialled) {
    struct Case {
        const char* text;
        QString probed; // empty: nothing is sent
        bool failed;
    };
    const std::vector<Case> cases = {
        {"192.168.0.7:5000", "192.168.0.7:5000", true},
        {"  192.168.0.7  ", "192.168.0.7:41283", true},
        {"192.168.0.7:abc", "192.168.0.7:41283", true},
        {"192.168.0.7:", "192.168.0.7:41283", true},
        {"192.168.0.7:70000", "", true},
        {"192.168.0.7:-1", "", true},
        {"192.168.0.7:0", "", true},
        {"192.168.0.7:99999999999", "", true},
        {"192.168.0.7:80:81", "", true},
        {"host.example", "", true},
        {"10.1", "", true},
        {"010.0.0.1", "", true},
        {"10.0.0.1/x", "", true},
        {"", "", false},
        {"   ", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        probes.clear();
        auto dialog = makeDialog();
        test::runTask(dialog->lookUp(c.text));
        EXPECT_EQ(probes, c.probed.isEmpty() ? QStringList{} : QStringList{c.probed});
        EXPECT_EQ(dialog->failed(), c.failed);
        EXPECT_FALSE(dialog->busy());
        EXPECT_EQ(closes, 0);
    }
}

TEST_F(LookUp, BusyWhileItRunsAndClearedOnEveryPath) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the look-up throws" : "nobody answers");
        throwing = fails;
        // Declared before the dialog and the task, so it is destroyed after both.
        test::Gate held;
        gate = &held;
        auto dialog = makeDialog();
        // The task is not awaited yet. It runs up to the gate inside this call, which is why busy
        // can be checked on the next line.
        auto running = dialog->lookUp("10.0.0.2");
        EXPECT_TRUE(dialog->busy());
        // A second submit while busy sends nothing.
        test::runTask(dialog->lookUp("10.0.0.3"));
        held.open();
        test::runTask(std::move(running));
        EXPECT_FALSE(dialog->busy());
        EXPECT_TRUE(dialog->failed());
        EXPECT_EQ(probes.takeFirst(), "10.0.0.2:41283");
        EXPECT_TRUE(probes.isEmpty());
        gate = nullptr;
    }
}

TEST_F(LookUp, AFoundDeviceClosesTheDialogAndPairsAndClearsAnEarlierFailure) {
    auto dialog = makeDialog();
    test::runTask(dialog->lookUp("10.0.0.2"));
    ASSERT_TRUE(dialog->failed());
    // The same dialog is used again, so the failure left by the first look-up has to be cleared by
    // the second.
    answer = device("Desk", "10.0.0.2");
    test::runTask(dialog->lookUp("10.0.0.2:41300"));
    EXPECT_FALSE(dialog->failed());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(paired, QStringList{"Desk"});
}

TEST_F(LookUp, AnAnswerAfterTheDialogClosedIsDropped) {
    answer = device("Desk", "10.0.0.2");
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "the dialog is gone" : "the dialog has closed");
        test::Gate held;
        gate = &held;
        auto dialog = makeDialog();
        auto running = dialog->lookUp("10.0.0.2");
        // In both rounds the test still owns the suspended task. When the gate opens, the look-up
        // resumes with a found device and must notice that its dialog has closed, or no longer
        // exists, before it closes or pairs.
        if (destroyed)
            dialog.reset();
        else
            dialog->dialogClosed();
        held.open();
        test::runTask(std::move(running));
        EXPECT_TRUE(paired.isEmpty());
        EXPECT_EQ(closes, 0);
        gate = nullptr;
    }
}

TEST(LookUpText, TheHintNamesThePortSetting) {
    LookUpAddressViewModel::Dependencies deps;
    // The other callbacks stay empty, so the model has to be built and give its hint without
    // calling them.
    deps.portSetting = [] { return 5123; };
    LookUpAddressViewModel dialog(deps);
    EXPECT_EQ(dialog.portHint(), "Port is optional. Default: 5123.");
}

TEST(AddDevice, ListsTheUnpairedNearbyDevicesAndPairsWithoutTheSheet) {
    // The dialog gets raw pointers to both notifiers, so they are declared before it and outlive
    // it.
    StateNotifier<QList<Device>> nearby(
        {device("Desk", "10.0.0.2"), device("Tower", "10.0.0.3"), device("Phone", "10.0.0.4")});
    StateNotifier<QList<FavoriteDevice>> saved;
    QStringList calls;
    AddDeviceViewModel::Dependencies deps;
    deps.nearby = &nearby;
    deps.favorites = &saved;
    deps.nearbyDevices = [&] { return nearby.state(); };
    deps.savedDevices = [&] { return saved.state(); };
    deps.scanning = [] { return false; };
    deps.startScan = [&] { calls << "scan"; };
    deps.close = [&] { calls << "close"; };
    deps.pair = [&](Device d) -> QCoro::Task<> {
        calls << "pair " + d.alias;
        co_return;
    };
    deps.openLookUp = [&] { calls << "look up"; };
    AddDeviceViewModel dialog(deps);

    auto aliases = [&] {
        QStringList out;
        for (const auto& row : dialog.devices())
            out << row.toMap().value("alias").toString();
        return out;
    };
    EXPECT_EQ(aliases(), (QStringList{"Desk", "Tower", "Phone"}));
    FavoriteDevice tower;
    tower.fingerprint = "tower-fp";
    // Matching goes by fingerprint: this record has no alias, and Tower still leaves the list.
    saved.setState({tower});
    EXPECT_EQ(aliases(), (QStringList{"Desk", "Phone"}));

    // The index counts the rows shown, not the nearby devices: with Tower filtered out, 1 is
    // Phone.
    dialog.pairWith(1);
    // The pairing is not awaited, so pending events are run before the order of calls is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (QStringList{"close", "pair Phone"}));
    calls.clear();
    dialog.lookUp();
    EXPECT_EQ(calls, (QStringList{"close", "look up"}));

    // The saved record for Tower is still there, so the only nearby device is filtered out and the
    // list is empty.
    nearby.setState({device("Tower", "10.0.0.3")});
    EXPECT_TRUE(dialog.devices().isEmpty());
}

// The capture box says where it cannot be used, and its note says why, as whole texts.
TEST(DeviceEdit, TheCaptureLabelIsMarkedOnlyWhereCaptureIsUnavailable) {
    FavoriteDevice record;
    record.fingerprint = "f";
    record.alias = "Desk";
    // The second argument says whether capture can be used. With false the label gains an
    // asterisk, the same mark that opens the note.
    const DeviceEditViewModel desktop(record, true);
    const DeviceEditViewModel phone(record, false);
    EXPECT_EQ(desktop.captureLabel(), "Screen capture");
    EXPECT_EQ(phone.captureLabel(), "Screen capture *");
    EXPECT_EQ(phone.unavailableNote(), "* unavailable on macOS");
}
