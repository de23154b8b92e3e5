/*
 * Dispatches actions to the notifier of the saved devices and compares its state, the stored texts
 * and the number of state changes. The Fixture tests use a store in memory whose writes can be
 * held up or made to fail; the last two tests go through the provider and a real preferences file.
 * An action takes the latest list, writes the whole new list and changes the state only after the
 * write has succeeded. Records are matched by fingerprint, and entries that cannot be read are
 * carried through the writes. One more test checks the app's version text.
 */
#include "foundation/devices/app_version.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/credential_store.h"
#include "support/gate.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace gp;

namespace {

// The "devices" texts in memory; writes may take time or fail.
class MemoryFavoritesStore final : public FavoritesStore {
public:
    QStringList texts;
    // Counts attempts, the failed and the waiting ones included, while writesDone counts those
    // that replaced the texts. A gap between the two is a write held up or failed.
    int writesStarted = 0;
    int writesDone = 0;
    test::Gate* writeGate = nullptr; // when set, every write waits until the test opens it
    bool failWrites = false;

    QStringList readDeviceTexts() const override { return texts; }
    QCoro::Task<> writeDeviceTexts(QStringList next) override {
        ++writesStarted;
        if (writeGate)
            co_await *writeGate;
        // Checked after the gate and before the texts are replaced, so a failed write leaves the
        // old list stored, as a full disk would.
        if (failWrites)
            throw std::runtime_error("disk full");
        texts = std::move(next);
        ++writesDone;
    }
};

// The id, the fingerprint and the alias come from the name: device("A") has "A-id", "A-fp" and
// "A". Two calls with the same name therefore mean the same device, and a test changes single
// fields to tell the records apart.
FavoriteDevice device(const QString& name, int port = 5000) {
    FavoriteDevice d;
    d.id = name + "-id";
    d.fingerprint = name + "-fp";
    d.ip = "192.168.1.10";
    d.port = port;
    d.alias = name;
    d.deviceType = DeviceType::mac;
    return d;
}

QStringList aliases(const QList<FavoriteDevice>& list) {
    QStringList out;
    for (const auto& d : list)
        out << d.alias;
    return out;
}

// Runs the task and returns the text of its exception, or "no failure" when it ends normally.
// Tests that do not care about the wording compare with that phrase.
std::string failureOf(QCoro::Task<>&& task) {
    try {
        test::runTask(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

struct Fixture {
    explicit Fixture(QList<FavoriteDevice> initial = {}) {
        // The texts go in first, because the notifier takes its list from the store when it is
        // built.
        for (const auto& d : initial)
            store->texts << toJsonText(d);
        notifier = std::make_unique<FavoritesNotifier>(store);
        // The lambda keeps this object's address and is tied to this one notifier. A test that
        // replaces the notifier gets no more counts in changes.
        QObject::connect(notifier.get(), &NotifierBase::stateChanged, [this] { ++changes; });
    }
    QStringList state() const { return aliases(notifier->state()); }
    // Decoded afresh from the texts, so it shows what a restart would find and not what the
    // notifier believes.
    QStringList stored() const { return aliases(decodeFavorites(store->texts).devices); }

    std::shared_ptr<MemoryFavoritesStore> store = std::make_shared<MemoryFavoritesStore>();
    std::unique_ptr<FavoritesNotifier> notifier;
    int changes = 0;
};

// The second B has another id, alias and port but the same "B-fp", so it takes index 1 instead of
// being added. D has a fingerprint not in the list and goes to the end.
TEST(Favorites, SaveReplacesInPlaceByFingerprintOrAppends) {
    Fixture f({device("A"), device("B"), device("C")});
    auto again = device("B", 6000);
    again.id = "new-pairing-id";
    again.alias = "B2";
    test::runTask(f.notifier->dispatch(SaveFavoriteAction{again}));
    EXPECT_EQ(f.state(), (QStringList{"A", "B2", "C"}));
    EXPECT_EQ(f.notifier->state()[1], again); // every field, the id included
    test::runTask(f.notifier->dispatch(SaveFavoriteAction{device("D")}));
    EXPECT_EQ(f.state(), (QStringList{"A", "B2", "C", "D"}));
    EXPECT_EQ(f.stored(), f.state());
    EXPECT_EQ(f.store->writesDone, 2);
}

TEST(Favorites, UpdateAddressWritesOnlyWhenSomethingDiffers) {
    // Sets the fields that an address update does not carry, to show that they survive it.
    auto b = device("B");
    b.pairId = "pair-b";
    b.hideDevice = true;
    b.editedAlias = "Office";
    Fixture f({device("A"), b});

    // Same alias, ip and port, and an unknown fingerprint: nothing is written.
    test::runTask(f.notifier->dispatch(UpdateFavoriteAddressAction{"B-fp", "B", b.ip, b.port}));
    test::runTask(f.notifier->dispatch(UpdateFavoriteAddressAction{"X-fp", "X", "10.0.0.9", 1}));
    EXPECT_EQ(f.store->writesStarted, 0);
    EXPECT_EQ(f.changes, 0);

    // The port alone differs, 5000 against 7000, and that is enough for a write.
    test::runTask(f.notifier->dispatch(UpdateFavoriteAddressAction{"B-fp", "B", b.ip, 7000}));
    auto expected = b;
    expected.port = 7000;
    EXPECT_EQ(f.notifier->state()[1], expected); // editedAlias, pairId, hideDevice kept
    EXPECT_EQ(decodeFavorites(f.store->texts).devices, f.notifier->state());

    test::runTask(
        f.notifier->dispatch(UpdateFavoriteAddressAction{"B-fp", "Laptop", "192.168.1.77", 7000}));
    EXPECT_EQ(f.notifier->state()[1].alias, "Laptop");
    EXPECT_EQ(f.notifier->state()[1].ip, "192.168.1.77");
    // The alias the device reports has changed to "Laptop", while the name given by hand stays.
    EXPECT_EQ(f.notifier->state()[1].editedAlias, "Office");
    EXPECT_EQ(f.store->writesDone, 2);
}

TEST(Favorites, RemoveDropsEveryRecordOfTheDeviceAndAlwaysWrites) {
    // The twin shares the fingerprint "A-fp" under another alias, so one removal has to take out
    // indexes 0 and 2.
    auto twin = device("A");
    twin.alias = "A twin";
    Fixture f({device("A"), device("B"), twin});
    test::runTask(f.notifier->dispatch(RemoveFavoriteAction{"A-fp"}));
    EXPECT_EQ(f.state(), QStringList{"B"});
    EXPECT_EQ(f.stored(), QStringList{"B"});

    test::runTask(f.notifier->dispatch(RemoveFavoriteAction{"unknown-fp"}));
    EXPECT_EQ(f.store->writesDone, 2); // rewritten unchanged
    EXPECT_EQ(f.state(), QStringList{"B"});
    // The second removal wrote the list again but left it equal, so no further change was
    // announced.
    EXPECT_EQ(f.changes, 1);
}

struct MoveCase {
    // Becomes the end of the generated test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    int from, to;
    QStringList expected; // empty: refused
};

class FavoritesMove : public ::testing::TestWithParam<MoveCase> {};

// The target is the index the device has afterwards. Moving 0 to 2 takes A out of A, B, C, leaving
// B, C, and puts it back at 2: B, C, A. Valid indexes are therefore 0 to 2 for both values.
TEST_P(FavoritesMove, ReordersOrRefusesWithoutTouchingTheList) {
    Fixture f({device("A"), device("B"), device("C")});
    const auto& c = GetParam();
    if (c.expected.isEmpty()) {
        // A refusal reaches the caller as an exception, raised before a write is started.
        EXPECT_NE(failureOf(f.notifier->dispatch(MoveFavoriteAction{c.from, c.to})), "no failure");
        EXPECT_EQ(f.state(), (QStringList{"A", "B", "C"}));
        EXPECT_EQ(f.store->writesStarted, 0);
        EXPECT_EQ(f.changes, 0);
    } else {
        test::runTask(f.notifier->dispatch(MoveFavoriteAction{c.from, c.to}));
        EXPECT_EQ(f.state(), c.expected);
        EXPECT_EQ(f.stored(), c.expected);
    }
}

// Three devices make 3 the first index past the end. "InPlace" is a valid move that ends with the
// same order, not a refusal.
INSTANTIATE_TEST_SUITE_P(Table, FavoritesMove,
                         ::testing::Values(MoveCase{"FirstToLast", 0, 2, {"B", "C", "A"}},
                                           MoveCase{"LastToFirst", 2, 0, {"C", "A", "B"}},
                                           MoveCase{"OneDown", 0, 1, {"B", "A", "C"}},
                                           MoveCase{"InPlace", 1, 1, {"A", "B", "C"}},
                                           MoveCase{"FromPastTheEnd", 3, 0, {}},
                                           MoveCase{"ToPastTheEnd", 0, 3, {}},
                                           MoveCase{"NegativeFrom", -1, 0, {}},
                                           MoveCase{"NegativeTo", 1, -1, {}}),
                         [](const auto& test) { return std::string(test.param.name); });

// Dispatches both actions before awaiting either, so the second arrives while the first is held in
// its write. The count is taken at that moment.
QCoro::Task<> saveThenUpdateOverlapping(Fixture& f, int* writesStartedWhileFirstPending) {
    auto first = f.notifier->dispatch(SaveFavoriteAction{device("N")});
    auto second = f.notifier->dispatch(UpdateFavoriteAddressAction{"N-fp", "N", "10.1.1.1", 9});
    *writesStartedWhileFirstPending = f.store->writesStarted;
    // Has to come before the awaits: the save cannot finish while the gate is shut, and the update
    // waits for the save.
    f.store->writeGate->open();
    co_await std::move(first);
    co_await std::move(second);
}

// The update names "N-fp", which is in the list only once the save is through. Worked out on the
// list as it was at the dispatch, it would find no such record and the new address would be lost.
TEST(Favorites, OverlappingActionsRunOneAfterAnotherOnTheLatestList) {
    Fixture f({device("A")});
    test::Gate gate;
    f.store->writeGate = &gate;
    // Expected to become 1, the save's write; 2 would mean that the actions overlapped.
    int startedEarly = 0;
    test::runTask(saveThenUpdateOverlapping(f, &startedEarly));
    EXPECT_EQ(startedEarly, 1); // the update waited for the save's write
    ASSERT_EQ(f.state(), (QStringList{"A", "N"}));
    EXPECT_EQ(f.notifier->state()[1].ip, "10.1.1.1");
    EXPECT_EQ(f.notifier->state()[1].port, 9);
    EXPECT_EQ(decodeFavorites(f.store->texts).devices, f.notifier->state());
}

TEST(Favorites, AFailedWriteFailsTheActionKeepsTheStateAndFreesTheQueue) {
    Fixture f({device("A")});
    f.store->failWrites = true;
    // The store's own error text comes out of the dispatch unchanged.
    EXPECT_EQ(failureOf(f.notifier->dispatch(SaveFavoriteAction{device("B")})), "disk full");
    EXPECT_EQ(f.state(), QStringList{"A"});
    EXPECT_EQ(f.changes, 0);
    f.store->failWrites = false;
    // Would never finish if the failed action still held the queue. B is not tried again, so C
    // follows A directly.
    test::runTask(f.notifier->dispatch(SaveFavoriteAction{device("C")}));
    EXPECT_EQ(f.state(), (QStringList{"A", "C"}));
}

TEST(Favorites, UnreadableEntriesAreSkippedAndWrittenBackInPlace) {
    std::vector<LogRecord> warnings;
    auto previous = logging::setRecordSink([&](const LogRecord& r) {
        if (QLatin1String(r.level.name) == QLatin1String("WARNING"))
            warnings.push_back(r);
    });
    // The first text is cut off and is no JSON; the second is valid JSON but lacks the fingerprint
    // that a record needs.
    const QString notJson = "{\"id\": \"broken";
    const QString noFingerprint = R"({"id":"x","ip":"10.0.0.1","port":1,"alias":"X"})";
    Fixture f;
    f.store->texts = {toJsonText(device("A")), notJson, toJsonText(device("B")), noFingerprint};
    // The fixture's first notifier was built on an empty store. This one reads the four texts
    // while the sink is in place, which is when the warnings arise.
    f.notifier = std::make_unique<FavoritesNotifier>(f.store);
    logging::setRecordSink(previous);

    EXPECT_EQ(f.state(), (QStringList{"A", "B"}));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].loggerName, "Favorites");
    EXPECT_TRUE(warnings[1].error && warnings[1].error->contains("fingerprint"));

    // Indexes count readable records only: 1 is B, and 2 is past the end.
    EXPECT_NE(failureOf(f.notifier->dispatch(MoveFavoriteAction{2, 0})), "no failure");
    // Readable records trade places among their own slots, 0 and 2, and the unreadable texts stay
    // at 1 and 3.
    test::runTask(f.notifier->dispatch(MoveFavoriteAction{1, 0}));
    EXPECT_EQ(f.state(), (QStringList{"B", "A"}));
    EXPECT_EQ(f.store->texts, (QStringList{toJsonText(device("B")), notJson,
                                           toJsonText(device("A")), noFingerprint}));

    // Removing a readable record takes its slot away, and the unreadable texts close up in their
    // old order.
    test::runTask(f.notifier->dispatch(RemoveFavoriteAction{"B-fp"}));
    test::runTask(f.notifier->dispatch(RemoveFavoriteAction{"A-fp"}));
    EXPECT_EQ(f.store->texts, (QStringList{notJson, noFingerprint}));
    test::runTask(f.notifier->dispatch(SaveFavoriteAction{device("C")}));
    EXPECT_EQ(f.store->texts, (QStringList{notJson, noFingerprint, toJsonText(device("C"))}));
}

TEST(Favorites, StoredTextKeepsTheRecordKeyOrder) {
    Fixture f;
    FavoriteDevice d;
    d.id = "0f1e2d3c4b5a11ef8000a1b2c3d4e5f6";
    d.fingerprint = "ab12";
    d.ip = "192.168.1.20";
    d.port = 41283;
    d.alias = "Studio";
    d.deviceType = DeviceType::windows;
    d.deviceModel = "Surface";
    d.pairId = "99887766554433221100ffeeddccbbaa";
    d.allowCapture = false;
    d.monitor = 1;
    test::runTask(f.notifier->dispatch(SaveFavoriteAction{d}));
    ASSERT_EQ(f.store->texts.size(), 1);
    // Compared as text, since comparing parsed objects would not show the order of the keys. Unset
    // and false fields are written out too, as with "editedAlias":null and "hideDevice":false.
    EXPECT_EQ(f.store->texts[0].toStdString(),
              R"({"id":"0f1e2d3c4b5a11ef8000a1b2c3d4e5f6","fingerprint":"ab12",)"
              R"("ip":"192.168.1.20","port":41283,"alias":"Studio","deviceType":"windows",)"
              R"("deviceModel":"Surface","pairId":"99887766554433221100ffeeddccbbaa",)"
              R"("allowCapture":false,"hideDevice":false,"monitor":1,"editedAlias":null})");
    // A second notifier reads the list back as it was.
    EXPECT_EQ(FavoritesNotifier(f.store).state(), QList<FavoriteDevice>{d});
}

// The pattern is anchored at both ends and wants three dotted numbers: 1.2.3 passes, 1.2.3+4 does
// not.
TEST(AppVersion, IsTheBuildsVersionNameWithoutABuildNumber) {
    ProviderContainer c;
    const QString version = c.read<AppVersionProvider>();
    EXPECT_EQ(version, QStringLiteral(GP_APP_VERSION));
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(version).hasMatch())
        << version.toStdString();
}

TEST(Favorites, ProviderKeepsTheListInThePreferencesFile) {
    test::TemporaryHome home;
    // Opened after the temporary home is in place, so that the default path lies inside it.
    auto store = PreferencesStore::open();
    const QString broken = "{\"id\":";
    test::runTask(store->setStringList("devices", {toJsonText(device("A")), broken}));
    auto service = std::make_shared<PersistenceService>(
        store, makeKeyFileStore(home.configDir() + "/glanceport/key"),
        home.dataDir() + "/glanceport", false, std::nullopt, localeSettings());
    ProviderContainer c;
    // Set before the first read of the favourites, which build their list from this service.
    c.override<PersistenceProvider>(service);

    auto& favorites = c.read<FavoritesProvider>();
    EXPECT_EQ(aliases(favorites.state()), QStringList{"A"});
    test::runTask(favorites.dispatch(SaveFavoriteAction{device("B")}));
    QFile file(store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json stored = parseJson(file.readAll())["devices"];
    // The elements are JSON strings that hold JSON themselves, so they are compared as strings.
    // The broken one keeps its place between A and B.
    EXPECT_EQ(stored, Json::array({toJsonText(device("A")).toStdString(), broken.toStdString(),
                                   toJsonText(device("B")).toStdString()}));

    // A write that fails leaves the list as it was.
    QFile::remove(store->filePath());
    // Puts a directory where the file was, so that the write fails whatever rights the user
    // running the tests has.
    QDir().mkpath(store->filePath());
    EXPECT_NE(failureOf(favorites.dispatch(RemoveFavoriteAction{"A-fp"})), "no failure");
    EXPECT_EQ(aliases(favorites.state()), (QStringList{"A", "B"}));
}

// One element that is no text (a hand edit, another program) hides no paired device, and
// survives the next write of the list.
TEST(Favorites, ElementsOfAnotherTypeHideNoDeviceAndSurviveAWrite) {
    test::TemporaryHome home;
    // dump() adds the quotes and escapes the inner ones, so the record can be pasted into the
    // array below as one string element.
    const auto text = [](const char* name) {
        return QByteArray::fromStdString(Json(toJsonText(device(name)).toStdString()).dump());
    };
    QDir().mkpath(QFileInfo(PreferencesStore::defaultFilePath()).absolutePath());
    QFile file(PreferencesStore::defaultFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The order on disk is A, 5, B, {"x": 1}: two texts with an element of another type after
    // each.
    file.write(R"({"devices": [)" + text("A") + ", 5, " + text("B") + R"(, {"x": 1}]})");
    file.close();
    ProviderContainer c;
    c.override<PersistenceProvider>(std::make_shared<PersistenceService>(
        PreferencesStore::open(), makeKeyFileStore(home.configDir() + "/glanceport/key"),
        home.dataDir() + "/glanceport", false, std::nullopt, localeSettings()));
    auto& favorites = c.read<FavoritesProvider>();
    EXPECT_EQ(aliases(favorites.state()), (QStringList{"A", "B"}));
    test::runTask(favorites.dispatch(SaveFavoriteAction{device("C")}));
    // Opened again by its name, so this reads what the save has written and not the text put in
    // above.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Unlike unreadable texts, elements of another type do not keep their place: a write puts the
    // texts first, with C after B, and then the 5 and the object in their old order.
    EXPECT_EQ(
        parseJson(file.readAll())["devices"],
        Json::array({toJsonText(device("A")).toStdString(), toJsonText(device("B")).toStdString(),
                     toJsonText(device("C")).toStdString(), 5, Json{{"x", 1}}}));
}

} // namespace
