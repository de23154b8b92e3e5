/*
 * Runs the gallery's notifier through its actions (add, update, delete, purge, import) and checks
 * three things after each: the published list, the texts handed to persistence, and the files in
 * the storage folder. Most cases use an in-memory persistence over a temporary folder and play a
 * restart by building another notifier on that same persistence. The cases with a temporary home
 * go through the real preferences file and the provider container, so they also cover what happens
 * to leftover files when the gallery is first made. A gate that holds back writes, and a disk
 * thread kept busy by an earlier job, make the order of asynchronous steps visible. Separate
 * tables compare the two readers of stored item texts and check how file names are confined to the
 * storage folder.
 */
#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "foundation/files/disk_thread.h"
#include "foundation/logging/logger.h"
#include "gallery/store/gallery_files.h"
#include "gallery/store/gallery_item_text.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_paths.h"
#include "support/gate.h"
#include "support/test_env.h"
#include "support/memory_stores.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <future>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

// The fixture's clock stands still at this moment, so trash times and the thirty-day limit can be
// compared exactly.
const DateTime kNow = *DateTime::parseIso("2024-05-31T12:00:00.000Z");

// Builds an item with a fixed timestamp and leaves the other fields at their defaults. An empty
// file name is replaced by the id plus ".png", so item("a") names "a.png"; a test that needs an
// empty name has to set the field afterwards.
GalleryItem item(const QString& id, const QString& fileName = {}) {
    GalleryItem i;
    i.id = id;
    i.fileName = fileName.isEmpty() ? id + ".png" : fileName;
    i.timestamp = *DateTime::parseIso("2024-05-01T09:30:00.000Z");
    return i;
}

QStringList ids(const QList<GalleryItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << i.id;
    return out;
}

// Creates the parent folders as well, so callers need not prepare the storage folder. The file
// gets one byte and is therefore not empty. A failed ASSERT here returns from this helper only:
// the failure is recorded, but the calling test goes on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// The persistence is given a "storage" folder below the temporary one, which leaves room beside it
// for files that lie outside the storage. The member order matters: dir must be constructed first
// because the initialiser of persistence asks it for its path.
class GalleryStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::MemoryGalleryPersistence persistence{dir.path() + "/storage"};

    // Each call reads whatever the shared persistence holds at that moment, so a second call shows
    // what a restart would load. Notifiers made earlier keep their own state and do not see later
    // writes of another one.
    GalleryNotifier make() {
        return GalleryNotifier(persistence, [] { return kNow; });
    }
    QString stored(const QString& name) { return dir.path() + "/storage/" + name; }
};

} // namespace

// The item added last comes first in the stored list. The expected texts fix the key order, write
// empty optionals as null, and give times three decimals unless they carry microseconds, as
// .123456 does.
TEST_F(GalleryStore, StoredFormKeepsKeyOrderAndNulls) {
    auto gallery = make();
    auto full = item("a1");
    full.fingerprint = QString("fp");
    full.alias = QString("Desk");
    full.whenDeleted = DateTime::parseIso("2024-05-02T10:00:00.123456Z");
    full.version = 2;
    runTask(gallery.dispatch(AddGalleryItemAction{item("b2")}));
    runTask(gallery.dispatch(AddGalleryItemAction{full}));

    EXPECT_EQ(persistence.texts,
              QStringList({R"({"id":"a1","fileName":"a1.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":"fp","alias":"Desk","whenDeleted":"2024-05-02T10:00:00.123456Z","version":2})",
                           R"({"id":"b2","fileName":"b2.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0})"}));
    // Read back by a new notifier, as at the next start.
    EXPECT_EQ(make().state(), gallery.state());
}

TEST_F(GalleryStore, ReadsMissingKeysNumbersAndKeepsUnreadableEntries) {
    EXPECT_TRUE(make().state().isEmpty());
    // The number is a time in milliseconds since the epoch and stands for 2024-05-01T09:30:00Z,
    // the same moment the other items carry as text. The second entry is valid JSON without the
    // needed keys, the third is no JSON at all.
    persistence.texts = {R"({"id":"n","fileName":"n.png","timestamp":1714555800000})",
                         R"({"id":"broken"})", "not json"};
    auto gallery = make();
    ASSERT_EQ(gallery.state().size(), 1);
    EXPECT_EQ(gallery.state()[0].version, 0);
    EXPECT_EQ(gallery.state()[0].whenDeleted, std::nullopt);
    EXPECT_EQ(gallery.state()[0].timestamp.msecsSinceEpoch(), 1714555800000);
    // Loading alone must not write, even when some entries could not be read.
    EXPECT_EQ(persistence.writes, 0);

    // Entries this version cannot read are written back, not lost.
    runTask(gallery.dispatch(AddGalleryItemAction{item("new")}));
    // Four texts: the new item, "n", and the two unreadable ones, which follow the readable items
    // unchanged.
    ASSERT_EQ(persistence.texts.size(), 4);
    EXPECT_EQ(persistence.texts.mid(2), QStringList({R"({"id":"broken"})", "not json"}));
}

// Two entries with one id (a hand edit, a restored copy of the list): the later one gets an id
// of its own, so an action meant for one image never reaches the other and its file.
TEST_F(GalleryStore, ALaterEntryWithAnIdAlreadyReadGetsANewOneAndActionsHitOneImage) {
    touch(stored("first.png"));
    touch(stored("second.png"));
    persistence.texts = {toJsonText(item("same", "first.png")), toJsonText(item("other")),
                         toJsonText(item("same", "second.png"))};
    // The sink's lambda refers to this local vector, so the previous sink is put back right after
    // the load. That also limits the records to those of the load itself.
    std::vector<LogRecord> records;
    const auto previous =
        logging::setRecordSink([&](const LogRecord& r) { records.push_back(r); });
    auto gallery = make();
    logging::setRecordSink(previous);
    ASSERT_EQ(gallery.state().size(), 3);
    const GalleryItem renamed = gallery.state()[2];
    EXPECT_EQ(ids(gallery.state()).mid(0, 2), QStringList({"same", "other"}));
    // Only the later of the two entries is renamed; the first keeps "same", so anything that
    // refers to that id still finds the first image. The generated id has 32 characters.
    EXPECT_NE(renamed.id, "same");
    EXPECT_EQ(renamed.id.size(), 32);
    EXPECT_EQ(renamed.fileName, "second.png");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level.value, LogLevel::warning().value);
    EXPECT_TRUE(records[0].message.contains("second.png")) << records[0].message.toStdString();

    // Trashing and then deleting by the shared id must hit "first.png" alone. Had both entries
    // kept the id, the predicate would match both and the delete would also remove "second.png".
    runTask(gallery.dispatch(
        UpdateGalleryItemsAction{[](auto& i) { return i.id == "same"; }, kNow}));
    EXPECT_TRUE(gallery.state()[0].whenDeleted);
    EXPECT_FALSE(gallery.state()[2].whenDeleted);
    runTask(gallery.dispatch(DeleteGalleryItemsAction{[](auto& i) { return i.id == "same"; }}));
    EXPECT_EQ(ids(gallery.state()), QStringList({"other", renamed.id}));
    EXPECT_FALSE(QFile::exists(stored("first.png")));
    EXPECT_TRUE(QFile::exists(stored("second.png")));
    // The new id is what the list now stores.
    EXPECT_EQ(ids(make().state()), QStringList({"other", renamed.id}));
}

// The stored list is an array of strings, each holding the JSON text of one item. A number between
// two such strings must neither hide its neighbours nor vanish at the next save.
TEST(GalleryInPreferences, AnElementOfAnotherTypeCostsNoEntryAndSurvivesAnAddedFile) {
    test::TemporaryHome home;
    const QString a = toJsonText(item("a"));
    const QString b = toJsonText(item("b"));
    {
        // The block ends the life of the QFile, which flushes and closes it before the store opens
        // the same path.
        QDir().mkpath(PreferencesStore::defaultFolder());
        QFile file(PreferencesStore::defaultFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each item text is wrapped in a Json string and dumped, which adds the outer quotes and
        // escapes the inner ones. Inserted bare, it would become an object in the array instead of
        // a string.
        file.write(QStringLiteral(R"({"gallery_items": [%1, 42, %2]})")
                       .arg(QString::fromStdString(Json(a.toStdString()).dump()),
                            QString::fromStdString(Json(b.toStdString()).dump()))
                       .toUtf8());
    }
    auto store = PreferencesStore::open();
    ProviderContainer container;
    // The override has to be in place before the gallery provider is read, because the notifier
    // loads its list from this persistence when it is made.
    container.override<PersistenceProvider>(std::make_shared<PersistenceService>(
        store, makeKeyFileStore(defaultKeyFilePath()), home.dataDir() + "/glanceport", false,
        std::nullopt, localeSettings()));
    auto& gallery = container.read<GalleryProvider>();
    EXPECT_EQ(ids(gallery.state()), QStringList({"a", "b"}));

    // What a received file does: one item added before the others.
    runTask(gallery.dispatch(AddGalleryItemAction{item("received")}));
    QFile file(store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The foreign element stood between "a" and "b" and comes back after all readable items, still
    // as the number 42 and not as a string.
    EXPECT_EQ(parseJson(file.readAll())["gallery_items"],
              Json::array({toJsonText(item("received")).toStdString(), a.toStdString(),
                           b.toStdString(), 42}));
}

// A save encodes only the items that changed since they were read or written; an unchanged one
// keeps its stored text. After every action the stored texts must read as the published list.
TEST_F(GalleryStore, AnUnchangedItemKeepsItsStoredTextAndEveryChangeIsWrittenAsItIs) {
    // Without the keys of empty values, as an earlier version may have written it.
    const QString legacy = R"({"id":"n","fileName":"n.png","timestamp":"2024-05-01T09:30:00.000Z"})";
    persistence.texts = {legacy, toJsonText(item("m"))};
    auto gallery = make();
    // Decodes every stored text and compares the result with the published list, so order, count
    // and content must all agree. It looks only at the meaning of a text; whether the text itself
    // was kept is checked separately.
    const auto storedAsPublished = [&] {
        QList<GalleryItem> decoded;
        for (const QString& text : persistence.texts)
            decoded << fromJsonText<GalleryItem>(text);
        return decoded == gallery.state();
    };
    runTask(gallery.dispatch(AddGalleryItemAction{item("new")}));
    // The add puts "new" at index 0 and moves "n" to index 1. A fresh encoding of "n" would
    // contain the null keys and version 0, so equality with the short text shows that it was not
    // encoded again.
    EXPECT_EQ(persistence.texts.value(1), legacy);
    EXPECT_TRUE(storedAsPublished());

    const auto isN = [](const GalleryItem& i) { return i.id == "n"; };
    // The steps build on each other and their order is part of the test. The list starts as new,
    // n, m; "n" is trashed and restored, "m" is deleted, comes back at the front with another
    // file, and is then replaced at that place with version 1. Reusing a stored text by id alone
    // would fail at several of these steps.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> steps{
        {"trashed", [&] { return gallery.dispatch(UpdateGalleryItemsAction{isN, kNow}); }},
        // Back as it was read: the text of the trashed item must not stand for it.
        {"restored",
         [&] { return gallery.dispatch(UpdateGalleryItemsAction{isN, std::nullopt}); }},
        {"deleted",
         [&] {
             return gallery.dispatch(
                 DeleteGalleryItemsAction{[](const GalleryItem& i) { return i.id == "m"; }});
         }},
        {"its id again with another file",
         [&] { return gallery.dispatch(AddGalleryItemAction{item("m", "other.png")}); }},
        {"replaced in place", [&] {
             auto cropped = item("m", "other.png");
             cropped.version = 1;
             return gallery.dispatch(AddGalleryItemAction{cropped});
         }},
    };
    // The step name is attached to any failure inside the loop. Each step is awaited before the
    // next begins, so the comparison sees a finished write.
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        runTask(step());
        EXPECT_TRUE(storedAsPublished());
    }
    EXPECT_EQ(make().state(), gallery.state());
}

// Texts in the form the app writes are read without a JSON document; every other text goes
// the general way. Where the direct reading answers, it must answer what the general one does.
TEST(GalleryItemText, TheWrittenFormIsReadAsTheGeneralDecodingReadsIt) {
    // Characters outside ASCII, among them one that takes a surrogate pair in UTF-16, together
    // with a time in microseconds and a nine-digit version, must come through the direct reading
    // unchanged.
    GalleryItem full = item("a1");
    full.fingerprint = QString("fp");
    full.alias = QString::fromUtf8("Bj\u00f6rn's \u201cDesk\u201d \U0001F5A5");
    full.whenDeleted = DateTime::parseIso("2024-05-02T10:00:00.123456Z");
    full.version = 123456789;
    GalleryItem negative = item("b2", "folder/sub/b2.png");
    negative.version = -3;
    for (const GalleryItem& written : {item("plain"), full, negative}) {
        const QString text = toJsonText(written);
        EXPECT_EQ(readWrittenGalleryItem(text), written) << text.toStdString();
    }
    const QString written = toJsonText(item("w"));
    // Near misses of the written form: absent or reordered keys, escapes, a numeric or offset
    // time, a day that does not exist (29 February 2023), a wrong type, odd spellings of the
    // version, 4294967296 as a value beyond 32 bits, extra keys, and text that starts early, runs
    // on or is cut off.
    const char* const others[] = {
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z"})",
        R"({"fileName":"a.png","id":"a","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0})",
        R"({"id":"a\"b","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0})",
        R"({"id":"a","fileName":"a\u0041.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0})",
        R"({"id":"a","fileName":"a.png","timestamp":1714555800000,"fingerprint":null,"alias":null,"whenDeleted":null,"version":0})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T11:30:00+02:00","fingerprint":null,"alias":null,"whenDeleted":null,"version":0})",
        R"({"id":"a","fileName":"a.png","timestamp":"2023-02-29T00:00:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":7,"alias":null,"whenDeleted":null,"version":0})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":null})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":01})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":-0})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":2.0})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":4294967296})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0,"extra":1})",
        R"( {"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0})",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0}x)",
        R"({"id":"a","fileName":"a.png","timestamp":"2024-05-01T09:30:00.000Z","fingerprint":null,"alias":null,"whenDeleted":null,"version":0)",
        R"({"id":"a","fileName":"a.png")",
        "",
    };
    // Beside the plain text, one variant has a tab after the closing brace, where JSON allows
    // white space, and one has a raw tab inside the id, where JSON does not. The replacement
    // touches only the id, because the file name reads "w.png" and has no quote right after the w.
    QStringList texts{written, written + "\t", QString(written).replace("\"w\"", "\"w\ta\"")};
    for (const char* text : others)
        texts << QString::fromUtf8(text);
    // A half of a surrogate pair, which no JSON text holds as it is.
    texts << QString(written).replace("\"w\"", QString("\"w") + QChar(0xd800) + "\"");
    // The direct reader may decline any text by returning nothing, and the loop accepts that. If
    // it does answer, the general decoding must have produced the same item; a text the general
    // one rejects leaves that optional empty, so a direct answer to it fails.
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<GalleryItem> direct = readWrittenGalleryItem(text);
        std::optional<GalleryItem> general;
        try {
            general = fromJsonText<GalleryItem>(text);
        } catch (const MappingError&) {
        }
        if (direct) {
            EXPECT_EQ(direct, general);
        }
    }
    // A direct reader that declined everything would pass the loop above, so the plain written
    // form is required to be accepted.
    EXPECT_TRUE(readWrittenGalleryItem(written));
}

// Adding a, b, c gives c, b, a. Adding an item whose id is already listed keeps its position, so
// the changed "b" stays at index 1. Each add writes once: three new items and one replacement make
// four writes.
TEST_F(GalleryStore, AddPutsNewFirstAndReplacesInPlace) {
    auto gallery = make();
    for (const auto& id : {"a", "b", "c"})
        runTask(gallery.dispatch(AddGalleryItemAction{item(id)}));
    EXPECT_EQ(ids(gallery.state()), QStringList({"c", "b", "a"}));

    auto cropped = item("b");
    cropped.version = 1;
    runTask(gallery.dispatch(AddGalleryItemAction{cropped}));
    EXPECT_EQ(ids(gallery.state()), QStringList({"c", "b", "a"}));
    EXPECT_EQ(gallery.state()[1].version, 1);
    EXPECT_EQ(persistence.writes, 4);
}

TEST_F(GalleryStore, TrashAndRestoreKeepPlaceAndANoMatchWritesNothing) {
    auto gallery = make();
    for (const auto& id : {"a", "b"})
        runTask(gallery.dispatch(AddGalleryItemAction{item(id)}));
    // Writes are counted from here, so the two adds do not enter the comparison. The update that
    // matches nothing leaves the count alone; trashing and restoring "a" add one write each.
    const int writes = persistence.writes;

    runTask(gallery.dispatch(UpdateGalleryItemsAction{[](auto& i) { return i.id == "x"; }, kNow}));
    EXPECT_EQ(persistence.writes, writes);

    runTask(gallery.dispatch(UpdateGalleryItemsAction{[](auto& i) { return i.id == "a"; }, kNow}));
    EXPECT_EQ(gallery.state()[1].whenDeleted, kNow);
    runTask(gallery.dispatch(
        UpdateGalleryItemsAction{[](auto& i) { return i.id == "a"; }, std::nullopt}));
    EXPECT_EQ(ids(gallery.state()), QStringList({"b", "a"}));
    EXPECT_FALSE(gallery.state()[1].isInTrash());
    EXPECT_EQ(persistence.writes, writes + 2);
}

// The limit itself still counts as kept: an item trashed exactly kTrashSeconds ago stays, and one
// second more removes both the item and its file. An item that is not in the trash is left alone.
TEST_F(GalleryStore, PurgeDeletesOnlyWhatLayInTheTrashLongerThanThirtyDays) {
    auto gallery = make();
    auto exactly = item("exactly");
    exactly.whenDeleted = kNow.addSecs(-GalleryNotifier::kTrashSeconds);
    auto older = item("older");
    older.whenDeleted = kNow.addSecs(-GalleryNotifier::kTrashSeconds - 1);
    for (const auto& i : {older, exactly, item("live")}) {
        touch(stored(i.fileName));
        runTask(gallery.dispatch(AddGalleryItemAction{i}));
    }

    runTask(gallery.purgeOldTrash());
    EXPECT_EQ(ids(gallery.state()), QStringList({"live", "exactly"}));
    EXPECT_FALSE(QFile::exists(stored("older.png")));
    EXPECT_TRUE(QFile::exists(stored("exactly.png")));
    EXPECT_TRUE(QFile::exists(stored("live.png")));
}

// An entry must be removable even when there is nothing to delete on disk. "gone" has no file, and
// "../outside.png" would resolve to a real file next to the storage folder; both entries leave the
// list, but the outside file must survive.
TEST_F(GalleryStore, DeleteRemovesItemsWhoseFileIsGoneOrWhoseNameLeavesTheFolder) {
    auto gallery = make();
    const QString outside = dir.path() + "/outside.png";
    touch(outside);
    touch(stored("sub/kept.png"));
    touch(stored("present.png"));
    for (const auto& i : {item("gone"), item("escape", "../outside.png"), item("present"),
                          item("kept", "sub/kept.png")})
        runTask(gallery.dispatch(AddGalleryItemAction{i}));

    runTask(gallery.dispatch(DeleteGalleryItemsAction{[](auto& i) { return i.id != "kept"; }}));
    EXPECT_EQ(ids(gallery.state()), QStringList({"kept"}));
    EXPECT_EQ(persistence.texts.size(), 1);
    EXPECT_FALSE(QFile::exists(stored("present.png")));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(stored("sub/kept.png")));
}

TEST_F(GalleryStore, AFailedWriteLeavesStateAndFilesAlone) {
    auto gallery = make();
    touch(stored("a.png"));
    runTask(gallery.dispatch(AddGalleryItemAction{item("a")}));
    // From here the writes fail. The add must not publish "b", and the delete must leave both the
    // entry and its file. As a deletion moves the file to a hidden name before the list is
    // written, the file has to be back under its own name afterwards.
    persistence.failWrites = true;
    EXPECT_THROW(runTask(gallery.dispatch(AddGalleryItemAction{item("b")})), AppError);
    EXPECT_THROW(runTask(gallery.dispatch(DeleteGalleryItemsAction{[](auto&) { return true; }})),
                 AppError);
    EXPECT_EQ(ids(gallery.state()), QStringList({"a"}));
    EXPECT_TRUE(QFile::exists(stored("a.png")));
}

// While the list without the item is written, its file is under the hidden name that the next
// start finishes; once the list is written the file is gone.
TEST_F(GalleryStore, ADeletionParksTheFileWhileTheListIsWritten) {
    auto gallery = make();
    touch(stored("sub/a.png"));
    runTask(gallery.dispatch(AddGalleryItemAction{item("a", "sub/a.png")}));
    test::Gate gate;
    persistence.writeGate = &gate;
    // The dispatch runs at once up to its first suspension, which is the write held by the gate.
    // The state of the folder in the middle of the deletion can therefore be looked at before the
    // task is awaited.
    auto deletion = gallery.dispatch(DeleteGalleryItemsAction{[](auto&) { return true; }});
    ASSERT_EQ(gate.waiting(), 1);
    EXPECT_FALSE(QFile::exists(stored("sub/a.png")));
    EXPECT_TRUE(QFile::exists(stored("sub/.deleting-a.png")));
    gate.open();
    runTask(std::move(deletion));
    // The hidden filter is needed because the parked name begins with a dot; without it a leftover
    // would go unnoticed.
    EXPECT_EQ(QDir(stored("sub")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(GalleryStore, OverlappingActionsRunOnTheLatestList) {
    auto gallery = make();
    runTask(gallery.dispatch(AddGalleryItemAction{item("old")}));
    // A capture arrives while the trash is still being written.
    test::Gate gate;
    persistence.writeGate = &gate;
    // Both actions are started before either has finished. Only the first may reach the write; the
    // second must wait and then build on the result of the first. Had the add started from the
    // list as it was at its dispatch, its write would bring "old" back untrashed. The capture is
    // not trashed, as it was not in the list when the trash action ran.
    auto trash = gallery.dispatch(UpdateGalleryItemsAction{[](auto&) { return true; }, kNow});
    auto add = gallery.dispatch(AddGalleryItemAction{item("capture")});
    EXPECT_EQ(gate.waiting(), 1) << "the add waits for the trash's write";
    gate.open();
    runTask(std::move(trash));
    runTask(std::move(add));
    EXPECT_EQ(ids(gallery.state()), QStringList({"capture", "old"}));
    EXPECT_TRUE(gallery.state()[1].isInTrash());
    EXPECT_FALSE(gallery.state()[0].isInTrash());
    EXPECT_EQ(make().state(), gallery.state());
}

TEST_F(GalleryStore, ImportAddsTheFilesThatArriveInInputOrderWithOneTimestamp) {
    auto gallery = make();
    runTask(gallery.dispatch(AddGalleryItemAction{item("old")}));
    const QString in = dir.path() + "/in/";
    touch(in + "photo.png");
    touch(in + "b.png");
    // The name is already taken in the storage folder, so the imported photo.png must become
    // photo-2.png instead of replacing this file.
    touch(stored("photo.png"));
    touch(in + "image_picker_ABC.JPG");
    // The pick time is given in local time because the name made for a picker file,
    // IMG_2024-05-01_09.30.00.jpg, uses local time. This way the expected name holds in any time
    // zone, while the item's timestamp is compared in UTC.
    const QDateTime picked(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::LocalTime);
    // A second notifier is needed for its own clock. It is made after "old" was written and so
    // loads that entry; the first notifier does not follow the import.
    GalleryNotifier atPickTime(persistence, [&] { return DateTime::fromQDateTime(picked); });

    runTask(atPickTime.dispatch(AddFilesToGalleryAction{
        stored(""), {in + "photo.png", in + "missing.png", in + "image_picker_ABC.JPG", in + "b.png"}}));
    // The file that does not exist is skipped without ending the import. The three others stand in
    // input order before "old", although single adds would each go to the front and reverse them.
    const auto items = atPickTime.state();
    ASSERT_EQ(items.size(), 4);
    QStringList names;
    for (const auto& i : items.mid(0, 3)) {
        names << i.fileName;
        EXPECT_EQ(i.timestamp, DateTime::fromQDateTime(picked).toUtc());
        EXPECT_EQ(i.id.size(), 32);
        EXPECT_EQ(i.version, 0);
        EXPECT_EQ(i.fingerprint, std::nullopt);
    }
    EXPECT_EQ(names, QStringList({"photo-2.png", "IMG_2024-05-01_09.30.00.jpg", "b.png"}));
    EXPECT_EQ(items[3].id, "old");
    for (const auto& name : names)
        EXPECT_TRUE(QFile::exists(stored(name))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(in + "b.png")); // copied, not moved
}

TEST_F(GalleryStore, AnImportOfOnlyFailingFilesWritesNothing) {
    // One path does not exist and the other is a folder, so neither yields an item. The move flag
    // is set, and the list must still not be written.
    auto gallery = make();
    runTask(gallery.dispatch(
        AddFilesToGalleryAction{stored(""), {dir.path() + "/none.png", dir.path()}, true}));
    EXPECT_TRUE(gallery.state().isEmpty());
    EXPECT_EQ(persistence.writes, 0);
}

TEST_F(GalleryStore, AMoveAcrossFileSystemsCopiesAndKeepsTheSource) {
    QTemporaryDir other(QStringLiteral("/dev/shm/gallery-test-XXXXXX"));
    struct stat a {}, b {};
    // The device numbers are compared only after both stat calls have succeeded. Equal numbers
    // mean one file system, where a rename would work for both files and the copying branch would
    // not be reached.
    if (!other.isValid() || ::stat(QFile::encodeName(other.path()), &a) != 0 ||
        ::stat(QFile::encodeName(dir.path()), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    const QString local = dir.path() + "/local.png";
    const QString remote = other.path() + "/remote.png";
    touch(local);
    touch(remote);
    auto gallery = make();
    runTask(gallery.dispatch(AddFilesToGalleryAction{stored(""), {local, remote}, true}));
    EXPECT_EQ(gallery.state().size(), 2);
    EXPECT_FALSE(QFile::exists(local)); // renamed within one file system
    EXPECT_TRUE(QFile::exists(remote)); // copied; the source stays
    EXPECT_TRUE(QFile::exists(stored("local.png")));
    EXPECT_TRUE(QFile::exists(stored("remote.png")));
}

// An import's copy waits its turn on the disk thread instead of running inside the caller: here
// the thread is held by an earlier job, and the event loop turns (a zero timer fires) while the
// copy waits; once the thread is free the copy is done and the task ends.
TEST_F(GalleryStore, ACopyRunsOnTheDiskThreadWhileTheEventLoopTurns) {
    const QString source = dir.path() + "/large.png";
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8 << 20 is 8388608 bytes, the size the copy is checked against at the end.
        file.write(QByteArray(8 << 20, 'p'));
    }
    ASSERT_TRUE(QDir().mkpath(stored("")));
    DiskThread disk;
    std::promise<void> release;
    // A std::function needs a callable that can be copied. A shared_future can be copied into the
    // lambda, while a plain future could only be moved.
    std::shared_future<void> released = release.get_future().share();
    std::function<int()> hold = [released] {
        released.wait();
        return 0;
    };
    // Started before the copy, so this job occupies the disk thread and the copy has to queue
    // behind it.
    auto held = disk.run(std::move(hold));
    bool copied = false;
    bool firedDuringTheCopy = false;
    // The timer can fire only when the event loop turns inside runTask, and it alone releases the
    // held job. A copy made inside the caller would have set the flag before that, and the check
    // would fail.
    QTimer::singleShot(0, [&] {
        firedDuringTheCopy = !copied;
        release.set_value();
    });
    // The paths are passed by value so that the coroutine's own frame holds them across the
    // suspension, and nothing is captured by the lambda. The flag is set only after the awaited
    // copy has ended.
    runTask([](QString from, QString to, DiskThread& d, bool& done) -> QCoro::Task<> {
        co_await moveOrCopyFile(from, to, false, d);
        done = true;
    }(source, stored("large.png"), disk, copied));
    EXPECT_TRUE(firedDuringTheCopy);
    EXPECT_EQ(QFileInfo(stored("large.png")).size(), 8 << 20);
    EXPECT_TRUE(QFile::exists(source));
    // The held job was released by the timer; its task is awaited here so that it has ended before
    // the disk thread goes out of scope.
    runTask(std::move(held));
}

struct PathCase {
    const char* name;
    const char* fileName;
    const char* expected; // nullptr: refused
};

class GalleryItemPathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(GalleryItemPathTable, ConfinesNamesToTheStorageFolder) {
    const auto& c = GetParam();
    auto i = item("x");
    // Set after item() on purpose: passing an empty name to item() would turn it into "x.png", and
    // the Empty case would test nothing.
    i.fileName = c.fileName;
    // The folder is given once with and once without a trailing slash; the accepted names must
    // come out with a single slash between folder and name.
    if (c.expected)
        EXPECT_EQ(galleryItemPath("/data/glanceport/", i), QString(c.expected));
    else
        EXPECT_THROW(galleryItemPath("/data/glanceport", i), AppError);
}

// The case names become parts of the test names and so must be unique and free of punctuation.
// Only a ".." that is a whole path component can climb: "a..b.png" is accepted, while
// "a/../../x.png" reduces to "../x.png" and is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, GalleryItemPathTable,
    ::testing::Values(PathCase{"Plain", "shot.png", "/data/glanceport/shot.png"},
                      PathCase{"SubFolder", "x/y.png", "/data/glanceport/x/y.png"},
                      PathCase{"DotsInsideAName", "a..b.png", "/data/glanceport/a..b.png"},
                      PathCase{"ClimbsOut", "../x.png", nullptr},
                      PathCase{"ClimbsOutLater", "a/../../x.png", nullptr},
                      PathCase{"Absolute", "/etc/passwd", nullptr},
                      PathCase{"Empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// What a kill leaves of captures that never reached the gallery, beside files that only look like
// them; the gallery, made at start, removes the empty reservations and nothing else.
// What a kill in the middle of a deletion left: the next start removes the files of items that
// the list no longer names (the kill came after the list's write) and puts back those it still
// names (the kill came before it).
TEST(PendingDeletes, TheGalleryMadeAtStartFinishesDeletionsCutOffByAKill) {
    test::TemporaryHome home;
    const QString storage = home.dataDir() + "/glanceport";
    ASSERT_TRUE(QDir().mkpath(storage + "/sub"));
    // The parked "listed" goes back to its name because item 1 names it. "gone" and "sub/deep"
    // have no item and are removed. Item 3 names ".deleting-own.png" itself, so that file is no
    // parked one and stays. For "kept" both files exist, and the one under the item's own name
    // wins.
    for (const QString& name : {QString(".deleting-listed.png"), QString(".deleting-gone.png"),
                                QString("sub/.deleting-deep.png"), QString(".deleting-own.png"),
                                QString("kept.png"), QString(".deleting-kept.png")})
        touch(storage + "/" + name);
    auto store = PreferencesStore::open();
    // The list must be stored before the provider is read, because the decision between putting
    // back and removing depends on it.
    runTask(store->setStringList(
        "gallery_items", {toJsonText(item("1", "listed.png")), toJsonText(item("2", "kept.png")),
                          toJsonText(item("3", ".deleting-own.png"))}));
    ProviderContainer container;
    container.override<PersistenceProvider>(std::make_shared<PersistenceService>(
        store, makeKeyFileStore(defaultKeyFilePath()), storage, false, std::nullopt,
        localeSettings()));
    // Reading the provider makes the notifier. The checks follow without turning the event loop,
    // so the parked files must already be dealt with when this returns.
    const GalleryNotifier& gallery = container.read<GalleryProvider>();
    EXPECT_EQ(ids(gallery.state()), (QStringList{"1", "2", "3"}));
    // An item's own file is never replaced by a parked one: the parked copy goes.
    EXPECT_EQ(QDir(storage).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".deleting-own.png", "kept.png", "listed.png"}));
    EXPECT_EQ(QDir(storage + "/sub").entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A kill between a received screenshot's rename into place and the write of the list: the next
// start lists the file again, while a file that is no complete image stays out.
TEST(CaptureLeftovers, TheGalleryMadeAtStartAddsCompleteUnlistedScreenshots) {
    test::TemporaryHome home;
    const QString storage = home.dataDir() + "/glanceport";
    ASSERT_TRUE(QDir().mkpath(storage));
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString complete = "Screenshot_2026-01-01_10.00.05.png";
    const QString cut = "Screenshot_2026-01-01_10.00.06.png";
    ASSERT_TRUE(image.save(storage + "/" + complete, "png"));
    QFile whole(storage + "/" + complete);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    whole.close();
    QFile half(storage + "/" + cut);
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    // The closing chunk of a PNG takes 12 bytes, so taking 20 off also cuts into what stands
    // before it. The header is still intact, which means that looking at the first bytes alone
    // would not tell this file from a complete one.
    half.write(bytes.left(bytes.size() - 20));
    half.close();
    touch(storage + "/listed.png");
    // Read before the gallery is made, since the added item is expected to take the file's
    // modification time as its timestamp.
    const QDateTime changed = QFileInfo(storage + "/" + complete).lastModified().toUTC();

    auto store = PreferencesStore::open();
    runTask(store->setStringList("gallery_items", {toJsonText(item("1", "listed.png"))}));
    ProviderContainer container;
    container.override<PersistenceProvider>(std::make_shared<PersistenceService>(
        store, makeKeyFileStore(defaultKeyFilePath()), storage, false, std::nullopt,
        localeSettings()));
    const GalleryNotifier& gallery = container.read<GalleryProvider>();
    // Unlike the handling of parked files, the adding is awaited here: the event loop turns until
    // the second item is published, for at most ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery.state().size() == 2; }, 10000));
    const GalleryItem adopted = gallery.state()[0];
    EXPECT_EQ(adopted.fileName, complete);
    EXPECT_EQ(adopted.id.size(), 32);
    EXPECT_EQ(adopted.fingerprint, std::nullopt);
    EXPECT_EQ(adopted.alias, std::nullopt);
    EXPECT_EQ(adopted.timestamp.msecsSinceEpoch(), changed.toMSecsSinceEpoch());
    EXPECT_EQ(gallery.state()[1].id, "1");
    // Published only once written, so a later start finds it listed.
    EXPECT_EQ(PreferencesStore::open()->getStringList("gallery_items")->size(), 2);
    EXPECT_TRUE(QFile::exists(storage + "/" + cut));
}

TEST(CaptureLeftovers, TheGalleryMadeAtStartRemovesOnlyEmptyUnlistedCaptures) {
    test::TemporaryHome home;
    QTemporaryDir dir;
    const QString storage = home.dataDir() + "/glanceport";
    ASSERT_TRUE(QDir().mkpath(storage + "/sub"));
    // Empty content gives a file of zero bytes, which is what a reserved name without a picture
    // looks like; touch() would write one byte and cannot be used for that.
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    const QString reservation = "Screenshot_2026-01-01_10.00.00.png";
    const QString numbered = "Screenshot_2026-01-01_10.00.00-2.png";
    const QString listedEmpty = "Screenshot_2026-01-01_10.00.01.png";
    const QString unlistedFull = "Screenshot_2026-01-01_10.00.02.png";
    // All of these are empty, but only the first two may go: they have the form of a capture name,
    // lie directly in the storage folder and are not listed. The others are listed, named
    // differently, or lie in a subfolder.
    for (const QString& name : {reservation, numbered, listedEmpty, QString("Screenshot_x.png"),
                                QString("notes.png"), QString("sub/") + reservation})
        write(storage + "/" + name, {});
    // Four bytes are enough to make the file not empty, so the removal must pass it by although
    // its name fits and no item lists it.
    write(storage + "/" + unlistedFull, "\x89PNG");
    write(dir.path() + "/outside.png", {});
    // The link has a fitting name and its target is empty, so a size check that follows links
    // would take it for a reservation. Both the link and the file it points to must remain.
    ASSERT_TRUE(QFile::link(dir.path() + "/outside.png",
                            storage + "/Screenshot_2026-01-01_10.00.03.png"));

    auto store = PreferencesStore::open();
    runTask(store->setStringList("gallery_items", {toJsonText(item("1", listedEmpty))}));
    ProviderContainer container;
    container.override<PersistenceProvider>(std::make_shared<PersistenceService>(
        store, makeKeyFileStore(defaultKeyFilePath()), storage, false, std::nullopt,
        localeSettings()));
    const GalleryNotifier& gallery = container.read<GalleryProvider>();
    EXPECT_EQ(ids(gallery.state()), QStringList{"1"});

    // The System filter makes links without a target appear as well, so the link's own presence is
    // checked here independently of the outside file, which is checked further down.
    QStringList left = QDir(storage).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{"Screenshot_2026-01-01_10.00.01.png",
                                 "Screenshot_2026-01-01_10.00.02.png",
                                 "Screenshot_2026-01-01_10.00.03.png", "Screenshot_x.png",
                                 "notes.png", "sub"}));
    EXPECT_TRUE(QFileInfo::exists(storage + "/sub/" + reservation));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/outside.png"));
}

} // namespace
