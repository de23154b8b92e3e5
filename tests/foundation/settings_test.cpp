// The settings: reading rules, setters (write first, then the state), and the Qt properties.

#include "foundation/i18n/locale_settings.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/settings/settings_properties.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// A service over a real preferences file; no identity is needed for the settings.
struct Fixture {
    // The order of these three members matters. They are initialized top to bottom, and the
    // initializer of service reads both store and home. Destruction runs in reverse, so the
    // temporary home goes last.
    test::TemporaryHome home;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open();
    PersistenceService service{store,
                               makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport",
                               false,
                               std::nullopt,
                               localeSettings()};

    // Reads the file from disk on each call and bypasses the service, so a test sees what was
    // really written and not what the notifier shows. A file that can't be opened counts as an
    // empty object, so a lookup then finds no key.
    Json file() const {
        QFile f(store->filePath());
        return f.open(QIODevice::ReadOnly) ? parseJson(f.readAll()) : Json::object();
    }
    // Puts a directory where the preferences file was, so that a later write to that path fails.
    // mkpath also succeeds if the file was never written.
    void breakWrites() {
        QFile::remove(store->filePath());
        QDir().mkpath(store->filePath());
    }
};

// One row of the setter table. The outcome is described twice on purpose: stored is compared with
// the raw JSON in the file, check looks at the typed state in memory.
struct SetterCase {
    const char* name;
    // Type erasure lets setters with different argument types share one row type. The generic
    // lambdas of the table get SettingsNotifier for their auto parameter.
    std::function<QCoro::Task<>(SettingsNotifier&)> call;
    const char* key;
    Json stored; // null: the key is absent afterwards
    std::function<bool(const SettingsState&)> check;
    bool changesState = true; // false where the value equals the default
};

// GoogleTest finds this overload through the namespace of the argument, so it must stay beside
// SetterCase. A failing row then prints its name.
void PrintTo(const SetterCase& row, std::ostream* out) {
    *out << row.name;
}

class Setters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(Setters, StoreThenShow) {
    const auto& row = GetParam();
    Fixture f;
    // Gives the multicast port a value before the notifier reads the settings. Only so do the rows
    // that clear it change the state, from 5000 to none; from the default they would set none over
    // none and the expected single signal would not come.
    test::runTask(f.store->setInt("multicast_port", 5000));
    SettingsNotifier notifier(f.service);
    // Attached after the notifier is built, so only signals caused by the setter are counted.
    QSignalSpy changed(&notifier, &NotifierBase::stateChanged);
    test::runTask(row.call(notifier));
    const Json after = f.file();
    // A null in the row means that the key itself must be gone, not that a JSON null is stored. In
    // the other branch a missing key reads as null, so it fails the comparison instead of
    // throwing.
    if (row.stored.is_null())
        EXPECT_FALSE(after.contains(row.key));
    else
        EXPECT_EQ(after.value(row.key, Json()), row.stored);
    EXPECT_TRUE(row.check(notifier.state())) << toText(notifier.state()).toStdString();
    // The setter may emit once at most, even where it writes a value: the out-of-range port rows
    // store 41283 but leave the state as it was.
    EXPECT_EQ(changed.size(), row.changesState ? 1 : 0);
    // What was stored reads back as what the state shows.
    EXPECT_EQ(readSettings(f.service), notifier.state());
}

// Out-of-range input is treated differently by the two ports. The main port falls back to its
// default, so 0 and 70000 both store 41283. The multicast port has no default number, so 0 removes
// the key, just as none does. The bounds 1 and 65535 themselves are accepted.
INSTANTIATE_TEST_SUITE_P(
    Rows, Setters,
    ::testing::Values(
        SetterCase{"PortZero", [](auto& n) { return n.setPort(0); }, "port", 41283,
                   [](const auto& s) { return s.port == 41283; }, false},
        SetterCase{"PortTooLarge", [](auto& n) { return n.setPort(70000); }, "port", 41283,
                   [](const auto& s) { return s.port == 41283; }, false},
        SetterCase{"PortHighest", [](auto& n) { return n.setPort(65535); }, "port", 65535,
                   [](const auto& s) { return s.port == 65535; }},
        SetterCase{"PortLowest", [](auto& n) { return n.setPort(1); }, "port", 1,
                   [](const auto& s) { return s.port == 1; }},
        SetterCase{"MulticastPortOutOfRange", [](auto& n) { return n.setMulticastPort(0); },
                   "multicast_port", nullptr,
                   [](const auto& s) { return !s.multicastPort.has_value(); }},
        SetterCase{"MulticastPortNone", [](auto& n) { return n.setMulticastPort(std::nullopt); },
                   "multicast_port", nullptr,
                   [](const auto& s) { return !s.multicastPort.has_value(); }},
        SetterCase{"MulticastPortValid", [](auto& n) { return n.setMulticastPort(65535); },
                   "multicast_port", 65535, [](const auto& s) { return s.multicastPort == 65535; }},
        SetterCase{"HiddenDeviceTypes",
                   [](auto& n) {
                       // The types become a bit mask. Two distinct types give 12, which is 4 | 8,
                       // and the repeated one adds nothing; adding the values up instead would
                       // count it twice.
                       return n.setHideDeviceTypes(
                           {DeviceType::windows, DeviceType::mac, DeviceType::windows});
                   },
                   "hide_device_types", 12,
                   [](const auto& s) {
                       return s.hideDeviceTypes == 12 && s.hidesDeviceType(DeviceType::mac) &&
                              !s.hidesDeviceType(DeviceType::linux);
                   }},
        SetterCase{"PrimaryColor",
                   [](auto& n) { return n.setPrimaryColor(QColor::fromRgba(0xFFB8AA2E)); },
                   "primary_color", 4290292270LL,
                   [](const auto& s) { return s.primaryColor == QColor(0xB8, 0xAA, 0x2E); }},
        SetterCase{"ThemeMode", [](auto& n) { return n.setThemeMode(ThemeMode::dark); },
                   "theme_mode", "dark",
                   [](const auto& s) { return s.themeMode == ThemeMode::dark; }},
        SetterCase{"ScanRangeNone", [](auto& n) { return n.setScanIpRange(std::nullopt); },
                   "scan_ip_range", nullptr, [](const auto& s) { return !s.scanIpRange; }, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Writes values straight into the file, because the setters would correct them first, and checks
// how each is read back.
TEST(Settings, ReadingRulesOfStoredValues) {
    Fixture f;
    EXPECT_EQ(readSettings(f.service), SettingsState{}); // every default
    {
        QFile out(f.store->filePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(R"({"port": 0, "multicast_port": 70000, "theme_mode": "Dark", "locale": "xx",
                      "primary_color": 4290292270, "hide_device_types": 4})");
    }
    // A second store and service are opened over the rewritten file, so the result doesn't depend
    // on anything the first pair has already loaded.
    f.store = PreferencesStore::open();
    PersistenceService service(f.store, makeKeyFileStore(f.home.path() + "/key"), "", false,
                               std::nullopt, localeSettings());
    const SettingsState s = readSettings(service);
    // Each bad value falls back by itself: port 0 to the default, multicast port 70000 to none,
    // "Dark" to the system mode because the stored form is lower case, and locale "xx" to none.
    EXPECT_EQ(s.port, 41283);
    EXPECT_EQ(s.multicastPort, std::nullopt);
    EXPECT_EQ(s.themeMode, ThemeMode::system);
    EXPECT_EQ(s.locale, std::nullopt);
    // The valid values beside the bad ones survive. 4290292270 is 0xFFB8AA2E in decimal, alpha
    // included, which is more than a signed 32-bit integer holds.
    EXPECT_EQ(s.primaryColor, QColor::fromRgba(0xFFB8AA2E));
    EXPECT_EQ(s.hideDeviceTypes, 4);
    // The bad values stay stored until a setter replaces them.
    EXPECT_EQ(f.file()["port"], 0);
}

TEST(Settings, AnEqualValueNotifiesNobody) {
    Fixture f;
    SettingsNotifier notifier(f.service);
    SettingsProperties properties(notifier);
    // Two layers are watched: the notifier's single state signal, and the per-field signal that
    // the properties derive from it.
    QSignalSpy changed(&notifier, &NotifierBase::stateChanged);
    QSignalSpy closeToTray(&properties, &SettingsProperties::closeToTrayChanged);
    test::runTask(notifier.setCloseToTray(true)); // the default
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(closeToTray.size(), 0);
    EXPECT_EQ(f.file()["close_to_tray"], true); // still written
}

TEST(Settings, AFailedWriteLeavesTheStateAndFailsTheSetter) {
    Fixture f;
    SettingsNotifier notifier(f.service);
    QSignalSpy changed(&notifier, &NotifierBase::stateChanged);
    // Done after the notifier has read its settings, so that only the writes fail.
    f.breakWrites();
    // The error must reach whoever awaits the setter. As the write comes before the state change,
    // the name stays at its default and no signal is sent.
    EXPECT_THROW(test::runTask(notifier.setDeviceName("Other")), AppError);
    EXPECT_THROW(test::runTask(notifier.storeWelcomeCompleted()), AppError);
    EXPECT_EQ(notifier.state().deviceName, "My Device");
    EXPECT_EQ(changed.size(), 0);
}

TEST(Settings, PropertiesFollowTheStateFieldByField) {
    Fixture f;
    SettingsNotifier notifier(f.service);
    SettingsProperties properties(notifier);
    QSignalSpy port(&properties, &SettingsProperties::portChanged);
    QSignalSpy name(&properties, &SettingsProperties::deviceNameChanged);
    QSignalSpy multicastPort(&properties, &SettingsProperties::multicastPortChanged);
    // An absent optional is exposed as a null variant, not as 0, so none can be told from a
    // number.
    EXPECT_TRUE(properties.multicastPort().isNull());
    test::runTask(notifier.setPort(5000));
    test::runTask(notifier.setMulticastPort(6000));
    // Two setters ran and the state changed twice, yet each property signalled once: a change of
    // one field must not notify the others.
    EXPECT_EQ(port.size(), 1);
    EXPECT_EQ(name.size(), 0);
    EXPECT_EQ(multicastPort.size(), 1);
    // Reads through Qt's meta-object by name, so a renamed property shows up here as 0 instead of
    // 5000.
    EXPECT_EQ(properties.property("port").toInt(), 5000);
    EXPECT_EQ(properties.property("multicastPort").toInt(), 6000);
    EXPECT_EQ(properties.property("themeMode").toString(), "system");
}

TEST(Settings, TextForm) {
    // Only the colour is set; the other fields show their defaults. A changed default, a new field
    // or another field order therefore alters the expected text below.
    SettingsState s;
    s.primaryColor = QColor::fromRgba(0xFFB8AA2E);
    EXPECT_EQ(settingsStateToString(s),
              "SettingsState(deviceName: My Device, port: 41283, multicastScan: true, "
              "mdnsScan: true, multicastGroup: 224.0.0.192, multicastPort: null, fullNetScan: "
              "true, scanIpRange: null, themeMode: ThemeMode.system, primaryColor: "
              "Color(0xffb8aa2e), locale: null, captureMode: 0, galleryZoom: 0, autostart: "
              "false, closeToTray: true, saveRemoteCaptures: false, previewCaptures: true, "
              "includeCursor: true, blockUnpaired: false, hideUnpaired: false, "
              "hideDeviceTypes: 0)");
}

} // namespace
