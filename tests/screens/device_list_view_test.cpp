// The device lists of the capture and devices tabs, and their two operations against a local
// TLS server playing the desktop.

#include "discovery/nearby/nearby_devices_provider.h"
#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/init_persistence.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/requests/favorites_paired_device_store.h"
#include "peer_link/requests/request_providers.h"
#include "screens/devices/device_list_view.h"
#include "support/fake_timeline.h"
#include "support/peer_request_fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;
using test::TlsTestServer;

namespace {

// Each at an address of its own.
Device nearbyDevice(const QString& name, DeviceType type = DeviceType::mac) {
    // The counter runs on across the tests of the process, so an address depends on which tests
    // ran before; compare aliases, not addresses. Distinct addresses matter because the nearby
    // state is keyed by them.
    static int next = 1;
    Device d;
    d.ip = "10.0.0." + QString::number(next++);
    d.port = 41283;
    d.fingerprint = name.toLower() + "-fp";
    d.alias = name;
    d.deviceType = type;
    return d;
}

// The copied fingerprint is what ties the record to its device. A pair id is set too, so a test
// that needs an unpaired record has to clear it.
FavoriteDevice recordOf(const Device& device, bool hideDevice = false) {
    FavoriteDevice r;
    r.id = device.alias + "-id";
    r.fingerprint = device.fingerprint;
    r.ip = device.ip;
    r.port = device.port;
    r.alias = device.alias;
    r.deviceType = device.deviceType;
    r.pairId = device.alias + "-pair";
    r.hideDevice = hideDevice;
    return r;
}

QStringList aliases(const QList<Device>& devices) {
    QStringList out;
    for (const auto& d : devices)
        out << d.alias;
    return out;
}

const test::TestIdentity& ownIdentity() {
    static const auto id = test::makeTestIdentity("own");
    return id;
}
// Made once and kept for the process. The server's certificate, desk() and the pair answer must
// share one fingerprint, which a new identity for each call would break.
const test::TestIdentity& desktopIdentity() {
    static const auto id = test::makeTestIdentity("desktop");
    return id;
}

// Answers at once that no device was found, so the nearby devices in these tests come from
// registerNearbyDevice and not from the network.
struct NoProbe final : DeviceInfoProbe {
    QCoro::Task<std::optional<Device>> fetchDeviceInfo(bool, QString, int,
                                                       std::optional<QString>) override {
        co_return std::nullopt;
    }
};

// The view's providers as the app builds them, over a temporary home; the send notifier talks
// to `desktop`, which answers captures with `captureStatus` and pairs when asked.
class DeviceListViewTest : public ::testing::Test {
protected:
    // Order matters: the server listens first so that it has a port, and the persistence and
    // nearby overrides are in place before the send notifier's dependencies read the nearby
    // provider from the container. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(desktop.listen());
        desktop.setHandler([this](const TlsTestServer::Request& request) {
            // Pairing is answered before the hook is looked at, so duringCapture does not run for
            // a pair request.
            if (request.target == "/corvane/remote/pair")
                return TlsTestServer::Reply{200, pairAnswer()};
            if (duringCapture)
                duringCapture();
            return TlsTestServer::Reply{captureStatus, R"({"message":"No"})"};
        });
        PersistenceSetup setup;
        setup.preferencesFile = home.configDir() + "/glanceport/preferences.json";
        setup.credentials = makeKeyFileStore(home.configDir() + "/glanceport/key");
        // Waits for the preferences to be ready. The file and the key both lie under the temporary
        // home, so a run does not touch the user's own settings.
        c.override<PersistenceProvider>(test::runTask(initPersistence(setup)));
        c.override<DeviceRawInfoProvider>(
            std::make_shared<DeviceInfo>(DeviceInfo{DeviceType::mac, "macOS", 1}));

        NearbyDevicesNotifier::Dependencies nearbyDeps;
        nearbyDeps.timers = timeline.timerFactory();
        nearbyDeps.probe = std::make_shared<NoProbe>();
        // The nearby and the send notifier share this one store, so both see the same records.
        nearbyDeps.favorites = pairedDevices;
        c.override<NearbyDevicesProvider>(std::make_shared<NearbyDevicesNotifier>(nearbyDeps));

        const auto identity =
            TlsIdentity::fromPem(ownIdentity().certificatePem, ownIdentity().privateKeyPem);
        SendNotifier::Dependencies deps;
        deps.longClient = createHttpClient(24h * 30, identity, registry);
        deps.registry = registry;
        deps.favorites = pairedDevices;
        deps.ownDevice = [] {
            Device own;
            own.fingerprint = ownIdentity().fingerprint;
            own.alias = "Me";
            return own;
        };
        // A pointer to the notifier the container holds. The override above has to come first, or
        // this would read the provider's default instead.
        deps.nearby = &c.read<NearbyDevicesProvider>();
        deps.ui = ui;
        deps.timers = timeline.timerFactory();
        c.override<SendProvider>(std::make_shared<SendNotifier>(deps));
    }

    // The nearby form of the test server. Its port is read at each call, so this is of use only
    // once the server listens.
    Device desk() const {
        Device d;
        d.ip = "127.0.0.1";
        d.port = desktop.port();
        d.fingerprint = desktopIdentity().fingerprint;
        d.alias = "Desk";
        d.deviceType = DeviceType::mac;
        return d;
    }
    // What the server replies to a pair request. The id "new-pair" differs from the "old-pair" of
    // the table below, so a test can tell which pairing a record carries.
    QByteArray pairAnswer() const {
        return QByteArray::fromStdString(Json{
            {"info",
             {{"alias", "Desk"},
              {"deviceType", "mac"},
              {"fingerprint", desktopIdentity().fingerprint.toStdString()},
              {"port", desktop.port()},
              {"version", "G10"}}},
            {"pairId", "new-pair"}}.dump());
    }
    FavoritesNotifier& favorites() { return c.read<FavoritesProvider>(); }
    DeviceListViewNotifier& view() { return c.read<DeviceListViewProvider>(); }
    void store(FavoriteDevice record) {
        SaveFavoriteAction action{std::move(record)};
        test::runTask(favorites().dispatch(std::move(action)));
    }
    // Returns a copy of the desktop's record as it is now, or nothing once it has been removed.
    // Call it again after a change instead of keeping the result.
    std::optional<FavoriteDevice> stored() {
        for (const auto& r : favorites().state())
            if (r.fingerprint == desktopIdentity().fingerprint)
                return r;
        return std::nullopt;
    }

    // Members are destroyed in reverse order: the container, declared later, goes before the fake
    // UI, the registry, the server, the timeline and the home directory that its notifiers use.
    // Keep it below them.
    test::TemporaryHome home;
    test::FakeTimeline timeline;
    TlsTestServer desktop{desktopIdentity()};
    int captureStatus = 200;
    // Runs in the server's handler before the reply is built, so whatever it changes happens while
    // the request is still under way.
    std::function<void()> duringCapture;
    std::shared_ptr<FingerprintRegistry> registry =
        std::make_shared<FingerprintRegistry>(std::make_shared<ManualClock>());
    std::shared_ptr<test::FakeUi> ui = std::make_shared<test::FakeUi>();
    ProviderContainer c;
    // The favorites provider is looked up when the store needs it, not here. This member is built
    // before SetUp installs the overrides, and an early read would miss them.
    std::shared_ptr<FavoritesPairedDeviceStore> pairedDevices =
        std::make_shared<FavoritesPairedDeviceStore>(
            [this] { return c.readShared<FavoritesProvider>(); });
};

} // namespace

TEST(DeviceListViewRules, SplitsAndOrdersTheNearbyDevices) {
    const Device x = nearbyDevice("X"), y = nearbyDevice("Y"), z = nearbyDevice("Z");
    const Device phone = nearbyDevice("Phone", DeviceType::android);
    const Device tablet = nearbyDevice("Tablet", DeviceType::ios);
    const Device pcStored = nearbyDevice("Pc", DeviceType::windows);
    const Device pcOther = nearbyDevice("Other", DeviceType::windows);
    const Device gone = nearbyDevice("Gone");
    struct Case {
        const char* name;
        QList<Device> nearby;
        QList<FavoriteDevice> records;
        bool hideUnpaired;
        // A mask with one bit for each device type: 4 is bit 2 for mac, 8 is bit 3 for Windows, 64
        // is bit 6 for this device.
        qint64 hideDeviceTypes;
        QStringList visible;
        QStringList hidden;
        QList<DeviceType> hiddenTypes;
    };
    // Stored devices come first in the order of the records, then the rest in nearby order:
    // records Z, X over nearby X, Y, Z give Z, X, Y. A record without a nearby device takes no
    // place. A device leaves the visible list if its type bit is set, its record hides it, or it
    // has no record while unpaired ones are hidden. Phones and tablets are dropped from both
    // lists, even with a record.
    const std::vector<Case> cases = {
        {"phones are in neither list",
         {phone, x, tablet},
         {recordOf(phone)},
         false,
         0,
         {"X"},
         {},
         {}},
        {"phones stay out when unpaired ones are hidden", {phone, x}, {}, true, 0, {}, {"X"}, {}},
        {"hide unpaired keeps a stored device", {y, x}, {recordOf(x)}, true, 0, {"X"}, {"Y"}, {}},
        {"a stored device hidden by its record",
         {x, y},
         {recordOf(x, true)},
         false,
         0,
         {"Y"},
         {"X"},
         {}},
        {"bit 3 hides Windows, stored or not",
         {pcStored, x, pcOther},
         {recordOf(pcStored)},
         false,
         8,
         {"X"},
         {"Pc", "Other"},
         {DeviceType::windows}},
        {"bit 6 hides only this machine's own entry",
         {x, y},
         {},
         false,
         64,
         {"X", "Y"},
         {},
         {DeviceType::thisDevice}},
        {"stored first, in the stored order",
         {x, y, z},
         {recordOf(z), recordOf(x)},
         false,
         0,
         {"Z", "X", "Y"},
         {},
         {}},
        {"a stored device that is not nearby moves nothing",
         {x, y, z},
         {recordOf(gone), recordOf(z), recordOf(x)},
         false,
         0,
         {"Z", "X", "Y"},
         {},
         {}},
        {"the hidden list has the same order",
         {x, y, z},
         {recordOf(z), recordOf(x)},
         false,
         4,
         {},
         {"Z", "X", "Y"},
         {DeviceType::mac}},
    };
    for (const auto& c : cases) {
        NearbyDevicesState state;
        for (const auto& d : c.nearby)
            state.devices.put(d.ip, d);
        // Set to true so that the check on scanning shows the flag was carried over.
        state.scanningNow = true;
        const DeviceListView view =
            buildDeviceListView(state, c.records, c.hideUnpaired, c.hideDeviceTypes);
        EXPECT_EQ(aliases(view.visibleDevices), c.visible) << c.name;
        EXPECT_EQ(aliases(view.hiddenDevices), c.hidden) << c.name;
        EXPECT_EQ(view.hiddenTypes, c.hiddenTypes) << c.name;
        // The records pass through whole, including those of phones and of devices that are not
        // nearby and so appear in neither list.
        EXPECT_EQ(view.favorites, c.records) << c.name;
        EXPECT_TRUE(view.scanning) << c.name;
        EXPECT_TRUE(toText(view).startsWith("DeviceListView(visibleDevices: [")) << c.name;
    }
}

TEST_F(DeviceListViewTest, FollowsTheNearbyDevicesTheRecordsAndTheListSettings) {
    const Device x = nearbyDevice("X"), y = nearbyDevice("Y");
    c.read<NearbyDevicesProvider>().registerNearbyDevice(x);
    c.read<NearbyDevicesProvider>().registerNearbyDevice(y);
    EXPECT_EQ(aliases(view().state().visibleDevices), QStringList({"X", "Y"}));
    // A change in one source alone has to reach the view: with a record Y moves ahead of X, and
    // once unpaired devices are hidden X, which has none, moves to the hidden list.
    store(recordOf(y));
    EXPECT_EQ(aliases(view().state().visibleDevices), QStringList({"Y", "X"}));
    test::runTask(c.read<SettingsProvider>().setHideUnpaired(true));
    EXPECT_EQ(aliases(view().state().visibleDevices), QStringList({"Y"}));
    EXPECT_EQ(aliases(view().state().hiddenDevices), QStringList({"X"}));
    c.read<NearbyDevicesProvider>().setScanningNow(true);
    EXPECT_TRUE(view().state().scanning);
}

TEST_F(DeviceListViewTest, TheChosenDisplayIsStoredOnTheRecordAsItIsAfterTheRequest) {
    struct Case {
        const char* name;
        std::optional<QString> pairId; // of the record before the request
        int captureStatus;
        bool removedDuringCapture;
        std::optional<QString> pairIdAfter; // none: no record after the request
    };
    // The display is stored even when the desktop refuses with 500. Without a pair id the request
    // becomes a pairing, and the record must end with both the new id and the chosen display. A
    // record removed during the request must not come back through that write.
    const std::vector<Case> cases = {
        {"captured", "old-pair", 200, false, "old-pair"},
        {"refused", "old-pair", 500, false, "old-pair"},
        {"paired by the request", std::nullopt, 200, false, "new-pair"},
        {"removed meanwhile", "old-pair", 200, true, std::nullopt},
    };
    // A value the request body can be checked for: the capture rows expect captureMode 1 in the
    // JSON.
    test::runTask(c.read<SettingsProvider>().setCaptureMode(1));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        FavoriteDevice record = recordOf(desk());
        record.pairId = row.pairId;
        // Starts at 0, so a 1 afterwards can only come from the display passed to captureDevice.
        record.monitor = 0;
        store(record);
        captureStatus = row.captureStatus;
        // The hook is a plain function and cannot await, so the removal is started detached while
        // the request is still open. It is replaced for each row and keeps its own copy of the
        // flag.
        duringCapture = [this, remove = row.removedDuringCapture] {
            if (remove)
                runDetached(favorites().dispatch(RemoveFavoriteAction{desk().fingerprint}),
                            "remove");
        };
        // The server keeps the requests of earlier rows, so each row checks for exactly one more.
        // In the pairing row that one is the pair request, which means no capture followed it.
        const qsizetype before = desktop.requests().size();
        test::runTask(view().captureDevice(desk(), 1));

        const auto after = stored();
        ASSERT_EQ(after.has_value(), row.pairIdAfter.has_value());
        if (after) {
            EXPECT_EQ(after->pairId, row.pairIdAfter);
            EXPECT_EQ(after->monitor, 1);
        }
        const auto& sent = desktop.requests().back();
        EXPECT_EQ(desktop.requests().size(), before + 1);
        if (row.pairId)
            EXPECT_EQ(Json::parse(sent.body.toStdString())["captureMode"], 1);
        else
            EXPECT_EQ(sent.target, "/corvane/remote/pair");
    }
}

TEST_F(DeviceListViewTest, SetMonitorChangesOnlyTheDisplayOfTheStoredRecord) {
    FavoriteDevice record = recordOf(desk());
    record.monitor = 0;
    store(record);
    // Same fingerprint, new name: the stored record is now newer than the copy in record.
    FavoriteDevice renamed = record;
    renamed.editedAlias = "Office Mac";
    store(renamed);
    // The card still holds the copy from before the rename.
    test::runTask(view().setMonitor(record, 2));
    EXPECT_EQ(stored()->monitor, 2);
    // The copy passed to setMonitor has no edited name. Had it been saved whole, the rename would
    // be lost, so the display has to be set on the stored record.
    EXPECT_EQ(stored()->editedAlias, "Office Mac");
    // No display: the window mode of the capture tab forgets it.
    test::runTask(view().setMonitor(record, std::nullopt));
    EXPECT_EQ(stored()->monitor, std::nullopt);
    // A record that is gone is not brought back.
    test::runTask(favorites().dispatch(RemoveFavoriteAction{record.fingerprint}));
    test::runTask(view().setMonitor(record, 1));
    EXPECT_FALSE(stored());
}
