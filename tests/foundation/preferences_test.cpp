// The preferences file and the start-up migration, on real files in a temporary home.

#include "foundation/device_info/this_device.h"
#include "foundation/logging/logger.h"
#include "foundation/models/device.h"
#include "foundation/models/json_mapping.h"
#include "foundation/preferences/init_persistence.h"
#include "foundation/preferences/store_text_reader.h"
#include "foundation/identity/security_context.h"
#include "support/full_file_system.h"
#include "support/gate.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <functional>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// A file that cannot be opened gives a null value, on which contains() is false, so a missing file
// shows up as missing keys.
Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return parseJson(file.readAll());
}

// ASSERT_TRUE leaves only this helper, and needs it to return void: a failed open is recorded, but
// the calling test goes on.
void writeTextFile(const QString& path, const QByteArray& text) {
    // A fresh temporary home may not have the folder yet, and QFile does not make folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Trimmed, so a newline at the end of the key file does not count. A missing file reads as an
// empty text, which is also what value_or(QString()) yields for a service without a key.
QString readKeyFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

// Records the log lines of the test.
struct LogCapture {
    std::vector<LogRecord> records;
    logging::RecordSink previous;
    LogCapture() {
        previous = logging::setRecordSink([this](const LogRecord& r) { records.push_back(r); });
    }
    // Gives back the sink that was there before, so captures may be nested as long as they end in
    // reverse order, which scope takes care of.
    ~LogCapture() { logging::setRecordSink(previous); }
    bool hasWarningContaining(const QString& text) const {
        // The level must be exactly WARNING: the same text logged as information does not count.
        for (const auto& r : records)
            if (r.level.value == LogLevel::warning().value && r.message.contains(text))
                return true;
        return false;
    }
};

// One start of the app, given as the two files before it and the store after it. The placeholders
// $CERT, $FP and $KEY stand for the shared real identity and are filled in by substitute().
struct MigrationCase {
    const char* name;
    const char* stored;        // the preferences file before the start ("" = no file)
    const char* storedKeyFile; // the key file before the start ("" = none)
    const char* expected;      // exact values after the start ("alias": true = the host name)
    // Keys that must not be in the file afterwards, because they were removed or because no
    // default is written for them.
    std::vector<const char*> absent;
    bool portMigrated;
    bool identityKept;         // cert and fingerprint as stored
};

// googletest prints a failing parameter through this function, found by its namespace; without it
// the row would appear as raw bytes.
void PrintTo(const MigrationCase& row, std::ostream* out) { *out << row.name; }

// A certificate body of a real identity, made once for the rows that keep an identity.
const StoredSecurityContext& storedIdentity() {
    // Made at the first call and then kept. Stored files and checks have to see the same
    // certificate and key, or no row could tell a kept identity from a new one.
    static const StoredSecurityContext context = generateSecurityContext();
    return context;
}

// The values go into the JSON text as they are, so they have to be free of characters that JSON
// would need escaped, such as quotes or line breaks.
QByteArray substitute(const char* text) {
    QByteArray out(text);
    out.replace("$CERT", storedIdentity().certificate.toLatin1());
    out.replace("$FP", storedIdentity().certificateHash.toLatin1());
    out.replace("$KEY", storedIdentity().privateKey.toLatin1());
    return out;
}

class Migration : public ::testing::TestWithParam<MigrationCase> {};

TEST_P(Migration, LeavesTheExpectedStore) {
    const auto& row = GetParam();
    // Has to come before the two paths below, which are then asked for inside the temporary home.
    test::TemporaryHome home;
    const QString prefsPath = PreferencesStore::defaultFilePath();
    const QString keyPath = defaultKeyFilePath();
    // An empty text means no file at all. Writing an empty file instead would be a damaged store,
    // which is another case with its own tests.
    if (*row.stored)
        writeTextFile(prefsPath, substitute(row.stored));
    if (*row.storedKeyFile)
        writeTextFile(keyPath, substitute(row.storedKeyFile));

    PersistenceSetup setup;
    // Keeps the key in a plain file of the temporary home, so that the test can read it back and
    // the keyring of the machine is not touched.
    setup.credentials = makeKeyFileStore(keyPath);
    auto service = test::runTask(initPersistence(setup));

    const Json after = readJsonFile(prefsPath);
    Json expected = Json::parse(substitute(row.expected).toStdString());
    // The default alias comes from the name of the machine and is known only now, so the row says
    // `true` and the text is put in here.
    if (expected.contains("alias") && expected["alias"] == true)
        expected["alias"] = deviceAliasFor(QSysInfo::machineHostName()).toStdString();
    // Only the keys a row names are compared. Others, such as a freshly made certificate, may hold
    // anything here and are checked further down.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(after.value(it.key(), Json()), it.value()) << it.key();
    for (const char* key : row.absent)
        EXPECT_FALSE(after.contains(key)) << key;
    EXPECT_EQ(service->portMigrated(), row.portMigrated);

    // Every start leaves a complete identity whose key lives outside the preferences.
    ASSERT_TRUE(after.contains("cert") && after.contains("fingerprint"));
    const QString cert = QString::fromStdString(after["cert"].get<std::string>());
    const QString fingerprint = QString::fromStdString(after["fingerprint"].get<std::string>());
    // Computes the fingerprint from the certificate again, so two stored texts that do not belong
    // together fail even when both are present.
    EXPECT_EQ(certificateFingerprint(cert), fingerprint);
    EXPECT_FALSE(after.contains("key"));
    EXPECT_EQ(readKeyFile(keyPath), service->getPrivateKey().value_or(QString()));
    // Works in both directions: a row with `false` fails when the old identity is still there,
    // just as a row with `true` fails when it was replaced.
    EXPECT_EQ(fingerprint == storedIdentity().certificateHash, row.identityKept);
    if (row.identityKept) {
        EXPECT_EQ(readKeyFile(keyPath), storedIdentity().privateKey);
    }
    EXPECT_EQ(service->storageFolder(), home.dataDir() + "/glanceport");
}

const char* const kIdentity = R"("cert": "$CERT", "fingerprint": "$FP")";

// Port 49283 becomes 41283 from version 1 or 2 only: without a version the store counts as new and
// keeps it, and version 5 is left as it is. An absent port under version 2 also becomes 41283 and
// counts as migrated. A version stored as text works like the number. Version 1 loses its window
// keys, colour and welcome mark as well. A fingerprint of another type is computed anew, but a
// missing one costs the whole identity. A port stored as text stays, while an alias of 7 gives way
// to the default.
INSTANTIATE_TEST_SUITE_P(
    Rows, Migration,
    ::testing::Values(
        MigrationCase{"EmptyStore", "", "",
                      R"({"version": 3, "primary_color": 4290292270, "welcome_completed": false,
                          "alias": true})",
                      {"port", "window_dimensions"}, false, false},
        MigrationCase{"Version2LegacyPort",
                      R"({"version": 2, "port": 49283, "alias": "Desk", "cert": "$CERT",
                          "fingerprint": "$FP"})",
                      "$KEY",
                      R"({"version": 3, "port": 41283, "welcome_completed": true, "alias": "Desk"})",
                      {"primary_color"}, true, true},
        MigrationCase{"Version2OwnPort",
                      R"({"version": 2, "port": 50000, "welcome_completed": false, "cert": "$CERT",
                          "fingerprint": "$FP"})",
                      "$KEY", R"({"version": 3, "port": 50000, "welcome_completed": false})", {},
                      false, true},
        MigrationCase{"Version2NoPortNoWelcome",
                      R"({"version": 2, "cert": "$CERT", "fingerprint": "$FP"})", "$KEY",
                      R"({"version": 3, "port": 41283, "welcome_completed": true})", {}, true,
                      true},
        MigrationCase{"Version1LegacyWindow",
                      R"({"version": 1, "port": 49283, "welcome_completed": true,
                          "primary_color": 4278190335, "window_width": 900.0,
                          "window_height": 600.0, "window_pos_x": 10.0, "window_pos_y": 20.0,
                          "cert": "$CERT", "fingerprint": "$FP"})",
                      "$KEY",
                      R"({"version": 3, "port": 41283, "welcome_completed": false,
                          "primary_color": 4290292270})",
                      {"window_width", "window_height", "window_pos_x", "window_pos_y"}, true, true},
        MigrationCase{"NoVersionLegacyPort", R"({"port": 49283})", "",
                      R"({"version": 3, "port": 49283, "primary_color": 4290292270,
                          "welcome_completed": false})",
                      {}, false, false},
        MigrationCase{"Version5",
                      R"({"version": 5, "port": 49283, "cert": "$CERT", "fingerprint": "$FP"})",
                      "$KEY", R"({"version": 5, "port": 49283, "welcome_completed": true})",
                      {"primary_color"}, false, true},
        MigrationCase{"KeyAndCertWithoutFingerprint",
                      R"({"version": 3, "cert": "$CERT", "alias": "Desk"})", "$KEY",
                      R"({"version": 3, "alias": "Desk"})", {}, false, false},
        MigrationCase{"LegacyKeyInPreferences",
                      R"({"version": 3, "key": "$KEY", "cert": "$CERT", "fingerprint": "$FP"})",
                      "", R"({"version": 3, "fingerprint": "$FP"})", {"key"}, false, true},
        MigrationCase{"FingerprintOfAnotherType",
                      R"({"version": 3, "alias": "Desk", "cert": "$CERT", "fingerprint": 12345})",
                      "$KEY", R"({"version": 3, "fingerprint": "$FP"})", {}, false, true},
        MigrationCase{"VersionAsText",
                      R"({"version": "3", "welcome_completed": true, "primary_color": 4278190335,
                          "cert": "$CERT", "fingerprint": "$FP"})",
                      "$KEY",
                      R"({"version": 3, "welcome_completed": true, "primary_color": 4278190335})",
                      {}, false, true},
        MigrationCase{"Version2AsText",
                      R"({"version": "2", "port": 49283, "cert": "$CERT", "fingerprint": "$FP"})",
                      "$KEY", R"({"version": 3, "port": 41283, "welcome_completed": true})",
                      {"primary_color"}, true, true},
        MigrationCase{"ValueOfAnotherType",
                      R"({"version": 3, "port": "41283", "alias": 7, "cert": "$CERT",
                          "fingerprint": "$FP"})",
                      "$KEY", R"({"version": 3, "port": "41283", "alias": true})", {}, false,
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferencesStore, ReadsValuesOfAnotherTypeAsAbsentWithOneWarningPerKey) {
    test::TemporaryHome home;
    writeTextFile(PreferencesStore::defaultFilePath(),
                  R"({"port": "80", "autostart": 1, "devices": ["a", 2], "big": 4290292270,
                      "ratio": 3, "name": "x"})");
    auto store = PreferencesStore::open();
    // Starts after the open, so the count below covers the reads alone.
    LogCapture log;
    EXPECT_EQ(store->getInt("port"), std::nullopt);
    // The second read of one key must stay silent; the count of warnings below would otherwise be
    // five.
    EXPECT_EQ(store->getInt("port"), std::nullopt);
    EXPECT_EQ(store->getBool("autostart"), std::nullopt);
    EXPECT_EQ(store->getStringList("devices"), std::nullopt);
    EXPECT_EQ(store->getString("big"), std::nullopt);
    EXPECT_EQ(store->getInt("big"), 4290292270LL); // needs 64 bits
    // A whole number may be read as a double without a warning; the opposite way is not allowed.
    EXPECT_EQ(store->getDouble("ratio"), 3.0);
    EXPECT_EQ(store->getString("name"), QString("x"));
    // The key is there although the typed read finds no value: presence and type are separate
    // questions.
    EXPECT_TRUE(store->containsKey("port"));
    // One each for "port", "autostart", "devices" and "big". The later getInt of "big" succeeds
    // and adds none.
    ASSERT_EQ(log.records.size(), 4u);
    EXPECT_TRUE(log.hasWarningContaining("\"port\""));
    EXPECT_TRUE(log.hasWarningContaining("\"devices\""));
}

TEST(PreferencesStore, WritesAreVisibleAtOnceAndSurviveAReopen) {
    test::TemporaryHome home;
    auto store = PreferencesStore::open();
    // The task is kept, not awaited, to show that the new value can be read before the write is
    // known to have ended.
    auto pending = store->setDouble("window_width", 820.0); // not awaited yet
    EXPECT_EQ(store->getDouble("window_width"), 820.0);
    // Waits for the write to end; a QCoro task can be moved but not copied.
    test::runTask(std::move(pending));
    test::runTask(store->setStringList("devices", {"a", "b"}));
    // 0xFFB8AA2E is 4290292270, beyond the signed 32-bit range, so a narrower number anywhere on
    // the way would come back negative.
    test::runTask(store->setInt("primary_color", 0xFFB8AA2E));
    test::runTask(store->remove("window_width"));
    // A second store reads the file itself, so these checks see what reached the disk and not what
    // the first one remembers.
    auto reopened = PreferencesStore::open();
    EXPECT_EQ(reopened->getStringList("devices"), QStringList({"a", "b"}));
    EXPECT_EQ(reopened->getInt("primary_color"), 4290292270LL);
    EXPECT_FALSE(reopened->containsKey("window_width"));
    // The copy from before each write holds the store one write back; a reset leaves none.
    EXPECT_TRUE(QFile::exists(PreferencesStore::previousCopyPath(store->filePath())));
    // Resetting takes the previous copy along too; otherwise the old values would still lie beside
    // the emptied store.
    test::runTask(store->clearAll());
    EXPECT_FALSE(QFile::exists(PreferencesStore::previousCopyPath(store->filePath())));
}

TEST(PreferencesStore, AFailedWriteFailsItsTaskAndKeepsTheOldValue) {
    test::TemporaryHome home;
    auto store = PreferencesStore::open();
    // A first good write, so that there is an old value to fall back to.
    test::runTask(store->setInt("port", 5000));
    // A folder where the file should be: no rename can replace it, even for root.
    QFile::remove(store->filePath());
    ASSERT_TRUE(QDir().mkpath(store->filePath()));
    EXPECT_THROW(test::runTask(store->setInt("port", 6000)), AppError);
    // A new value is visible at once, so a failed write has to take it back: 5000 must be read
    // here, not 6000.
    EXPECT_EQ(store->getInt("port"), 5000);
}

// The marker text keeps a missing file from comparing equal to an empty one.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Every kind of write on a full disk: a small file is written into the save file's buffer, and
// only its flush meets the full disk.
TEST(PreferencesStore, AWriteOnAFullDiskFailsItsTaskAndLeavesTheOldFileByteForByte) {
    test::FullFileSystem disk;
    GP_REQUIRE_MOUNTED(disk);
    // On the small disk, so the path is given outright instead of taken from the home.
    const QString path = disk.path() + "/glanceport/preferences.json";
    auto store = PreferencesStore::open(path);
    test::runTask(store->setString("alias", "Desk"));
    // The list holds a JSON text inside a string, the way device entries are stored, so its quotes
    // must come back unchanged too.
    test::runTask(store->setStringList("devices", {R"({"id": "a"})"}));
    const QByteArray before = fileBytes(path);
    // The copy from before the last write would give its blocks back at the next write.
    QFile::remove(PreferencesStore::previousCopyPath(path));
    disk.fill();
    // Held as functions, not as tasks: each write begins inside the loop, after the checks of the
    // one before, and only once the disk is full.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> writes = {
        {"setInt", [&] { return store->setInt("port", 6000); }},
        {"setString", [&] { return store->setString("alias", "Other"); }},
        {"setStringList", [&] { return store->setStringList("devices", {}); }},
        {"setStrings", [&] { return store->setStrings({{"cert", "c"}, {"fingerprint", "f"}}); }},
        {"remove", [&] { return store->remove("alias"); }},
        {"clearAll", [&] { return store->clearAll(); }},
    };
    // All six run against one store object, so each also shows that the failure before it left
    // nothing behind. The previous copy deleted above is expected in the folder again after the
    // first of them.
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        try {
            test::runTask(write());
            // Not fatal, so the remaining kinds of write are still tried.
            ADD_FAILURE() << "the write reported success";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains("No space left on device")) << e.message().toStdString();
        }
        EXPECT_EQ(fileBytes(path), before);
        // Memory has to match the file: after a failed setString, remove or clearAll the alias
        // must still be "Desk".
        EXPECT_EQ(store->getString("alias"), QString("Desk"));
        EXPECT_EQ(store->getStringList("devices"), QStringList({R"({"id": "a"})"}));
        EXPECT_FALSE(store->containsKey("port"));
        // No temporary is left beside the store.
        EXPECT_EQ(QDir(disk.path() + "/glanceport").entryList(QDir::Files | QDir::Hidden),
                  QStringList({"preferences.json", "preferences.json.previous"}));
    }
    // With room again the same store must write as usual, so a failed write does not leave it
    // unusable. The fresh opens read the result from the disk.
    disk.makeRoom();
    test::runTask(store->setInt("port", 6000));
    EXPECT_EQ(PreferencesStore::open(path)->getInt("port"), 6000);
    EXPECT_EQ(PreferencesStore::open(path)->getString("alias"), QString("Desk"));
}

struct UnreadableCase {
    const char* name;
    // A byte array and not a C string, since one of the rows consists of zero bytes, which would
    // end a C string at once.
    QByteArray text;
    const char* reason; // a part of the reason that the message gives
};

void PrintTo(const UnreadableCase& row, std::ostream* out) {
    *out << row.name;
}

class UnreadableFile : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFile, FailsTheOpenNamingFileAndReasonAndLeavesItAlone) {
    const auto& row = GetParam();
    test::TemporaryHome home;
    const QString path = PreferencesStore::defaultFilePath();
    writeTextFile(path, row.text);
    try {
        // Opening by itself only reports the damage. Setting the file aside and restoring a copy
        // belongs to initPersistence, which the DamagedStore tests go through.
        PreferencesStore::open();
        ADD_FAILURE() << "opened";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().startsWith(
            "The preferences store could not be initialised: " + path + ": "))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(row.reason)) << e.message().toStdString();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A bare comparison inside EXPECT_TRUE: EXPECT_EQ would print both texts on failure, and the
    // nested row has more than 200,000 characters.
    EXPECT_TRUE(file.readAll() == row.text);
}

// 100,000 levels of arrays inside a valid object: writing it back would overflow the stack.
QByteArray deeplyNested() {
    // With the object around them that makes 100,001 levels, against a bound of 64.
    return "{\"devices\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
}

// Two different refusals: text that does not parse, and text that parses to a list or a string
// where the store needs an object.
INSTANTIATE_TEST_SUITE_P(Rows, UnreadableFile,
                         ::testing::Values(UnreadableCase{"NotJson", "not json", "not valid JSON"},
                                           UnreadableCase{"Empty", "", "not valid JSON"},
                                           UnreadableCase{"List", "[1, 2]", "not a JSON object"},
                                           UnreadableCase{"Text", "\"text\"", "not a JSON object"},
                                           UnreadableCase{"DeeplyNested", deeplyNested(),
                                                          "nested deeper than 64"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The start finds the store damaged (a disk fault, another program, a kill of another writer):
// the damaged file is kept aside byte for byte and the copy from before the last write takes its
// place, so the identity and the pairings survive.
class DamagedStore : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(DamagedStore, IsKeptAsideAndItsLastGoodCopyRestored) {
    test::TemporaryHome home;
    const QString path = PreferencesStore::defaultFilePath();
    // The key goes in first, since the certificate stored below belongs to it; with another key
    // the start would repair the identity and the fingerprint would change.
    writeTextFile(defaultKeyFilePath(), storedIdentity().privateKey.toLatin1());
    {
        auto store = PreferencesStore::open();
        test::runTask(store->setStrings({{"cert", storedIdentity().certificate},
                                         {"fingerprint", storedIdentity().certificateHash}}));
        test::runTask(store->setStringList("devices", {R"({"id": "paired"})"}));
        // The previous copy is always one write behind. This last write is what brings the devices
        // into it, and the copy itself lacks only "version".
        test::runTask(store->setInt("version", 3));
    }
    // The store above has gone out of scope, so nothing of it is left that could write over the
    // damage.
    writeTextFile(path, GetParam().text);
    PersistenceSetup setup;
    setup.credentials = makeKeyFileStore(defaultKeyFilePath());
    LogCapture log;
    auto service = test::runTask(initPersistence(setup));
    const Json after = readJsonFile(path);
    // Both values come from the restored copy: a start from an empty store would have made a new
    // fingerprint and known no devices.
    EXPECT_EQ(after.value("fingerprint", Json()), Json(storedIdentity().certificateHash.toStdString()));
    EXPECT_EQ(after.value("devices", Json()), Json::array({R"({"id": "paired"})"}));
    EXPECT_TRUE(log.hasWarningContaining(GetParam().reason));
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({"preferences.json.broken-*"}, QDir::Files);
    // Fatal, because aside[0] is read next. Exactly one file is expected: the damage is set aside
    // once.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path).absolutePath() + "/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == GetParam().text);
}

// An empty file, one full of zero bytes and one cut off in the middle of a key all fail to parse.
// The nested one parses, so the depth bound alone has to catch it.
INSTANTIATE_TEST_SUITE_P(Rows, DamagedStore,
                         ::testing::Values(UnreadableCase{"Empty", "", "not valid JSON"},
                                           UnreadableCase{"NulFilled", QByteArray(300, '\0'),
                                                          "not valid JSON"},
                                           UnreadableCase{"Truncated", R"({"version": 3, "ali)",
                                                          "not valid JSON"},
                                           UnreadableCase{"DeeplyNested", deeplyNested(),
                                                          "nested deeper than 64"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The outer object is level 1 and the 63 arrays fill up to 64, the deepest that may still open. In
// "b" an escaped quote stands between the brackets, so a counter that takes it for the end of the
// text would count the braces after it.
TEST(PreferencesStore, NestingUpToTheBoundAndBracketsInTextsOpen) {
    test::TemporaryHome home;
    // 64 levels in all, and a text full of brackets that are no nesting.
    writeTextFile(PreferencesStore::defaultFilePath(), "{\"a\": " + QByteArray(63, '[') +
                                                           QByteArray(63, ']') +
                                                           ", \"b\": \"[[[[\\\"{{{{\"}");
    auto store = PreferencesStore::open();
    EXPECT_EQ(store->getString("b"), QString("[[[[\"{{{{"));
}

mode_t modeOf(const QString& path) {
    // Zeroed first: when stat fails the result is mode 0, which equals none of the expected modes.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return info.st_mode & 07777;
}

TEST(PreferencesStore, FoldersAndFilesArePrivateWhateverTheUmask) {
    test::TemporaryHome home;
    const QString config = home.configDir() + "/glanceport";
    const QString data = home.dataDir() + "/glanceport";
    // With an empty mask each file gets just the bits its creator asked for, so a mode that is too
    // wide cannot hide behind the user's mask. The mask belongs to the process and is put back
    // before the checks.
    const mode_t oldMask = ::umask(0);
    PersistenceSetup setup;
    setup.credentials = makeKeyFileStore(defaultKeyFilePath());
    auto service = test::runTask(initPersistence(setup));
    // Taken now, since the chmod below changes the mode of this same file.
    const mode_t firstMode = modeOf(PreferencesStore::defaultFilePath());
    // A file left open to others by an earlier version is narrowed at the next write.
    ::chmod(QFile::encodeName(PreferencesStore::defaultFilePath()).constData(), 0666);
    test::runTask(service->storePort(5000));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(config), 0700u);
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(firstMode, 0600u);
    EXPECT_EQ(modeOf(PreferencesStore::defaultFilePath()), 0600u);
    EXPECT_EQ(modeOf(defaultKeyFilePath()), 0600u);
    // A config folder that others may write to is narrowed as well.
    ::chmod(QFile::encodeName(config).constData(), 0777);
    // Opening is enough to narrow the folder; no write is needed for it.
    PreferencesStore::open();
    EXPECT_EQ(modeOf(config), 0700u);
}

// A kill at the store's final rename leaves the whole store under a temporary name beside it,
// certificate and all; the next start removes it and nothing else.
TEST(PreferencesStore, TheStartRemovesTheTemporariesOfCutOffWritesOnly) {
    test::TemporaryHome home;
    const QString folder = home.configDir() + "/glanceport/";
    writeTextFile(folder + "preferences.json", R"({"version": 3, "alias": "Desk"})");
    // A temporary has the store's name, a dot and exactly six letters or digits.
    const QStringList leftovers{"preferences.json.AbC123", "preferences.json.x9Y8z7"};
    // Near misses that have to stay: suffixes of three, five and seven characters, and a right
    // suffix on another file's name.
    const QStringList others{"preferences.json.bak", "preferences.json.AbC12",
                             "other.json.AbC123", "preferences.json.AbC1234"};
    for (const QString& name : leftovers + others)
        writeTextFile(folder + name, R"({"version": 3, "cert": "a copy"})");
    PersistenceSetup setup;
    setup.credentials = makeKeyFileStore(defaultKeyFilePath());
    test::runTask(initPersistence(setup));
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(folder + name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(folder + name)) << name.toStdString();
    // The store itself was neither removed nor replaced by the content of one of the temporaries.
    EXPECT_EQ(PreferencesStore::open()->getString("alias"), QString("Desk"));
}

// A plain file where the storage folder belongs: even root cannot make the folder.
TEST(PreferencesStore, AStorageFolderThatCannotBeMadeDoesNotStopTheStart) {
    test::TemporaryHome home;
    // Takes the name that the storage folder would need.
    writeTextFile(home.dataDir() + "/glanceport", "a file");
    PersistenceSetup setup;
    setup.credentials = makeKeyFileStore(defaultKeyFilePath());
    LogCapture log;
    auto service = test::runTask(initPersistence(setup));
    // The service still names the folder it would use, although nothing could be made there.
    EXPECT_EQ(service->storageFolder(), home.dataDir() + "/glanceport");
    EXPECT_TRUE(log.hasWarningContaining("The storage folder cannot be made now"));
    // The preferences lie in the config folder, so the new identity is stored even while the data
    // folder is unusable.
    EXPECT_TRUE(readJsonFile(PreferencesStore::defaultFilePath()).contains("fingerprint"));
}

// The data folder lies on a disk that is not mounted: the start goes on without making it on
// the disk below the mount point.
TEST(PreferencesStore, AStorageFolderOnADiskThatIsGoneIsNotMadeAnew) {
    test::TemporaryHome home;
    QTemporaryDir media;
    // Two levels below a folder that exists: "disk" plays the mount point and is itself never
    // created.
    const QString data = media.path() + "/disk/share";
    // Set after the temporary home is made, so that this value is the one standing when the start
    // looks for the data folder.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    PersistenceSetup setup;
    setup.credentials = makeKeyFileStore(defaultKeyFilePath());
    LogCapture log;
    auto service = test::runTask(initPersistence(setup));
    EXPECT_EQ(service->storageFolder(), data + "/glanceport");
    EXPECT_TRUE(log.hasWarningContaining(media.path() + "/disk is missing"));
    // Making the whole path would have created "disk" as well, and later mounting would cover
    // whatever was stored there.
    EXPECT_FALSE(QFileInfo::exists(media.path() + "/disk"));
}

TEST(PreferencesStore, ListElementsOfAnotherTypeSurviveAWriteOfTheTexts) {
    test::TemporaryHome home;
    writeTextFile(PreferencesStore::defaultFilePath(),
                  R"({"gallery_items": ["a", 7, "b", {"x": 1}]})");
    auto store = PreferencesStore::open();
    // Gives the texts and passes over the rest, where getStringList takes a list with another kind
    // of element as absent.
    EXPECT_EQ(store->getStringListElements("gallery_items"), QStringList({"a", "b"}));
    test::runTask(store->setStringListKeepingOthers("gallery_items", {"c", "a", "b"}));
    // The texts come first in the order given, then the other elements in the order they were
    // stored: 7 and the object move behind "b".
    EXPECT_EQ(readJsonFile(store->filePath())["gallery_items"],
              Json::parse(R"(["c", "a", "b", 7, {"x": 1}])"));
}

// Each write encodes only the value it changes and takes the other keys' texts from the write
// before: after every step the file must still read as the whole store written at once, in the
// stored order of its keys, whatever the texts hold.
TEST(PreferencesStore, EveryWriteLeavesTheWholeStoreAsOneEncodingWritesIt) {
    test::TemporaryHome home;
    writeTextFile(PreferencesStore::defaultFilePath(),
                  "{\"zeta\": 1.5, \"alias\": \"Bj\u00f6rn \\\"Desk\\\"\", "
                  "\"gallery_items\": [\"{\\\"id\\\":\\\"a\\\"}\", 7, [], {}], "
                  "\"empty\": [], \"nested\": {\"a\": [1, {\"b\": null}], \"c\": {}}}");
    // One store runs through all the steps, so texts kept from one write are used by the next; a
    // new store per step would miss mistakes in that.
    auto store = PreferencesStore::open();
    // Covers `from` up to but not including `to`: texts(0, 100) gives 100 entries. Each holds
    // quotes, which must be escaped, and a letter beyond ASCII.
    const auto texts = [](int from, int to) {
        QStringList out;
        for (int i = from; i < to; ++i)
            out << QStringLiteral("{\"id\":\"%1\",\"name\":\"caf\u00e9 %1\"}").arg(i);
        return out;
    };
    // Mixes characters that JSON must escape (the quote, the backslash and the controls below
    // 0x20) with ones that may stand as they are: the slash, 0x7f and U+202E.
    const QString controls = QString::fromUtf8("tab\t nl\n cr\r bs\\ q\" \x01\x1f\x7f / \xe2\x80\xae");
    // The order matters, as each step starts from what the one before it left, and the values and
    // key order checked at the end follow from the whole sequence.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> steps{
        {"a text list beside other lists",
         [&] { return store->setStringListKeepingOthers("gallery_items", {"{\"id\":\"b\"}", controls}); }},
        {"a text of controls and quotes", [&] { return store->setString("alias", controls); }},
        {"a new key at the end", [&] { return store->setInt("port", 41283); }},
        {"a double", [&] { return store->setDouble("zeta", 0.1); }},
        {"several texts at once",
         [&] {
             // "cert" is given twice in one call; the later text has to win, and "c2" is expected
             // at the end.
             return store->setStrings({{"cert", "c\"1"}, {"alias", "plain"}, {"cert", "c2"}});
         }},
        {"a list of texts only", [&] { return store->setStringList("devices", {"x", "", "\\"}); }},
        {"a long list", [&] { return store->setStringList("devices", texts(0, 100)); }},
        {"one text before the others",
         [&] { return store->setStringList("devices", QStringList{"new\""} + texts(0, 100)); }},
        {"one changed in place, a long run gone and one moved",
         [&] {
             // Starts from the hundred texts behind "new\"" and keeps 21: five in place, one
             // changed, four more, the last ten, and number 7 for a second time at the end.
             // Entries 10 to 89 go, as does the one in front.
             return store->setStringList("devices", texts(0, 5) + QStringList{"changed\t"} +
                                                        texts(6, 10) + texts(90, 100) +
                                                        texts(7, 8));
         }},
        {"texts given twice", [&] { return store->setStringList("devices", {"a", "a", "b", "a"}); }},
        {"an empty list", [&] { return store->setStringList("devices", {}); }},
        {"a key removed", [&] { return store->remove("nested"); }},
        {"a removed key written again", [&] { return store->setBool("nested", true); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        test::runTask(step());
        const QByteArray bytes = fileBytes(store->filePath());
        const Json stored = parseJson(bytes);
        // Parses the written bytes and encodes them in one go with an indent of two. Equal bytes
        // prove that the pieces joined by the store have the library's layout and escapes; since
        // both sides come from the same file, the values are compared separately below.
        EXPECT_EQ(bytes.toStdString(), stored.dump(2) + "\n");
        // What a reopen reads is what the store holds.
        auto reopened = PreferencesStore::open();
        for (const char* key : {"alias", "cert", "port", "devices", "nested", "zeta"})
            EXPECT_EQ(reopened->containsKey(key), store->containsKey(key)) << key;
        EXPECT_EQ(reopened->getString("alias"), store->getString("alias"));
        EXPECT_EQ(reopened->getStringListElements("gallery_items"),
                  store->getStringListElements("gallery_items"));
    }
    const Json stored = readJsonFile(store->filePath());
    EXPECT_EQ(stored["alias"], "plain");
    EXPECT_EQ(stored["cert"], "c2");
    EXPECT_EQ(stored["gallery_items"].size(), 5u); // two texts, then the three others kept
    // The second text of the first step comes back with its controls and quotes, as it was given.
    EXPECT_EQ(stored["gallery_items"][1], controls.toStdString());
    EXPECT_EQ(stored["zeta"], 0.1);
    // The stored order of the keys stays; new ones come last.
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        keys.push_back(it.key());
    // "nested" was in the file from the start but was removed and written again, so it now counts
    // as new and stands last. "port" was added before "cert" and "devices".
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alias", "gallery_items", "empty", "port",
                                              "cert", "devices", "nested"}));
}

// The store's file is read by a quick reader of its own, which leaves to the library what it
// does not read exactly as the library does. Where it answers, it answers the library's document:
// the same values, kinds of numbers and order of keys.
TEST(PreferencesStore, TheQuickReaderReadsWhatTheLibraryReadsOrLeavesItToIt) {
    // Rows marked `false` do not demand a refusal: the quick reader may answer them too, but then
    // it is held to the library's result.
    const std::vector<std::pair<std::string, bool>> documents{
        // (text, whether the quick reader must read it itself)
        {R"({"b": 1, "a": [true, false, null, -2, 3.5, 1e3, 18446744073709551615, 0.0]})", true},
        {R"({"list": ["{\"id\":\"a\",\"n\":null}", "tab\there", "\u00e9\u20ac\ud83d\udda5", "\/\b\f\n\r"]})", true},
        {"{\"raw\": \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x96\xa5\x7f\"}", true},
        {" \n\t{ } \r\n", true},
        {R"({"nested": {"x": [[], {}, [{"y": "z"}]]}})", true},
        {R"({"big": 9223372036854775808, "neg": -9223372036854775808, "huge": 1e400})", false},
        {R"({"a": 1, "a": 2})", false},
        {"{\"bad\": \"\xc3\"}", false},            // a cut sequence
        {"{\"bad\": \"\xed\xa0\x80\"}", false},     // a surrogate in UTF-8
        {"{\"bad\": \"\xc0\xaf\"}", false},          // an overlong form
        {R"({"bad": "\ud83d"})", false},              // half a pair
        {R"({"bad": "\udda5"})", false},
        {"{\"bad\": \"a\tb\"}", false},             // a raw control
        {R"({"bad": "\x"})", false},
        {R"({"bad": 01})", false},
        {R"({"bad": -})", false},
        {R"({"bad": tru})", false},
        {R"({"a": 1,})", false},
        {R"({"a": 1} x)", false},
        {R"(["not", "an object"])", true},
        {"", false},
    };
    for (const auto& [text, quick] : documents) {
        SCOPED_TRACE(text);
        const QByteArray bytes = QByteArray::fromStdString(text);
        // No value means that the quick reader leaves the text to the library; that is an answer,
        // not an error.
        const std::optional<Json> read = readStoreJson(bytes);
        if (quick) {
            EXPECT_TRUE(read);
        }
        if (!read)
            continue;
        // The last argument turns exceptions off, so text that does not parse gives a discarded
        // value instead.
        const Json library = Json::parse(text, nullptr, false);
        // Catches a quick reader that accepts what the library refuses, such as a trailing comma
        // or the number 01.
        ASSERT_FALSE(library.is_discarded());
        EXPECT_EQ(*read, library);
        // Needed beside the comparison above, which takes 1 and 1.0 as equal; their texts differ.
        EXPECT_EQ(read->dump(), library.dump()); // kinds of numbers and key order as well
    }
}

// A write that changes nothing leaves the file alone (a rewrite replaces it by a new file); a
// number of the other kind is a change, since it reads differently.
TEST(PreferencesStore, AWriteOfTheStoredValueLeavesTheFileAlone) {
    test::TemporaryHome home;
    writeTextFile(PreferencesStore::defaultFilePath(),
                  R"({"port": 41283, "width": 900.0, "name": "x", "list": ["a", "b"], "on": true})");
    auto store = PreferencesStore::open();
    // The inode number tells a replaced file from an untouched one even when the content is the
    // same, which comparing bytes could not.
    const auto inode = [&] {
        struct stat info {};
        ::stat(QFile::encodeName(store->filePath()).constData(), &info);
        return info.st_ino;
    };
    // The last member says whether the step has to replace the file. 900 for 900.0 does: the
    // values are equal, but the typed reads treat the two kinds differently.
    const std::vector<std::tuple<const char*, std::function<QCoro::Task<>()>, bool>> steps{
        {"the same integer", [&] { return store->setInt("port", 41283); }, false},
        {"the same double", [&] { return store->setDouble("width", 900.0); }, false},
        {"the same text", [&] { return store->setString("name", "x"); }, false},
        {"the same texts at once", [&] { return store->setStrings({{"name", "x"}}); }, false},
        {"the same list", [&] { return store->setStringList("list", {"a", "b"}); }, false},
        {"the same bool", [&] { return store->setBool("on", true); }, false},
        {"a whole number for a double", [&] { return store->setInt("width", 900); }, true},
        {"a double for a whole number", [&] { return store->setDouble("port", 41283.0); }, true},
        {"one text of several changed",
         [&] { return store->setStrings({{"name", "x"}, {"alias", "y"}}); }, true},
        {"a list in another order", [&] { return store->setStringList("list", {"b", "a"}); }, true},
    };
    for (const auto& [name, step, rewrites] : steps) {
        SCOPED_TRACE(name);
        // Read again before each step, since an earlier step may have replaced the file.
        const auto before = inode();
        test::runTask(step());
        EXPECT_EQ(inode() != before, rewrites);
    }
    EXPECT_EQ(store->getInt("width"), 900);
    // A double is not turned into a whole number on reading, even when it has no fraction, so the
    // change of kind is visible to callers.
    EXPECT_EQ(store->getInt("port"), std::nullopt); // a double now
    EXPECT_EQ(PreferencesStore::open()->getDouble("port"), 41283.0);
}

// A stored identity whose parts do not belong together, as a kill between two writes of an
// earlier version or a hand-edited file leaves it.
struct TornIdentityCase {
    const char* name;
    bool certOfAnotherKey; // else: the right certificate with a stale fingerprint
    // Part of the message logged for this kind of damage, to show that the right cause was
    // recognised.
    const char* warning;
};

void PrintTo(const TornIdentityCase& row, std::ostream* out) {
    *out << row.name;
}

class TornIdentity : public ::testing::TestWithParam<TornIdentityCase> {};

TEST_P(TornIdentity, IsRepairedAroundTheStoredKey) {
    const auto& row = GetParam();
    test::TemporaryHome home;
    // A second real identity lends the part that does not fit, so each piece is valid by itself
    // and only the combination is wrong.
    const StoredSecurityContext other = generateSecurityContext();
    const QString cert = row.certOfAnotherKey ? other.certificate : storedIdentity().certificate;
    // In both rows this is the fingerprint that does not fit the stored certificate: the shared
    // one beside the other certificate, or the other one beside the shared certificate.
    const QString staleFingerprint =
        row.certOfAnotherKey ? storedIdentity().certificateHash : other.certificateHash;
    writeTextFile(
        PreferencesStore::defaultFilePath(),
        QStringLiteral(R"({"version": 3, "alias": "Desk", "cert": "%1", "fingerprint": "%2"})")
            .arg(cert, staleFingerprint)
            .toLatin1());
    // In both rows the key is that of the shared identity; it is the fixed point the repair has to
    // build on.
    writeTextFile(defaultKeyFilePath(), storedIdentity().privateKey.toLatin1());
    LogCapture log;
    PersistenceSetup setup;
    setup.credentials = makeKeyFileStore(defaultKeyFilePath());
    auto service = test::runTask(initPersistence(setup));

    // The key stays; certificate and fingerprint agree with it and with each other.
    EXPECT_EQ(readKeyFile(defaultKeyFilePath()), storedIdentity().privateKey);
    const Json after = readJsonFile(PreferencesStore::defaultFilePath());
    const QString storedCert = QString::fromStdString(after["cert"].get<std::string>());
    const QString storedFingerprint =
        QString::fromStdString(after["fingerprint"].get<std::string>());
    // A certificate of another key cannot be kept, so the start has to store one that fits this
    // key. With a merely stale fingerprint the stored certificate already does.
    EXPECT_TRUE(certificateMatchesKey(storedCert, storedIdentity().privateKey));
    EXPECT_EQ(certificateFingerprint(storedCert), storedFingerprint);
    EXPECT_EQ(service->getFingerprint(), storedFingerprint);
    EXPECT_EQ(service->getCertificate(), storedCert);
    // The store has no device list, so there is nobody to pair with again.
    EXPECT_EQ(service->devicesToPairAgain(), 0);
    EXPECT_TRUE(log.hasWarningContaining(row.warning));
    // Both the old and the new fingerprint must be in the log, so that a reader can follow which
    // identity became which.
    EXPECT_TRUE(log.hasWarningContaining(staleFingerprint));
    EXPECT_TRUE(log.hasWarningContaining(storedFingerprint));

    // The repaired identity is accepted as it is at the next start.
    LogCapture again;
    auto next = test::runTask(initPersistence(setup));
    EXPECT_EQ(next->getFingerprint(), storedFingerprint);
    // Stricter than having no warnings: the second start may log no record at all, which shows
    // that the repair was written and is not repeated.
    EXPECT_TRUE(again.records.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TornIdentity,
    ::testing::Values(
        TornIdentityCase{"StaleFingerprint", false, "is not that of the stored certificate"},
        TornIdentityCase{"CertificateOfAnotherKey", true,
                         "The stored certificate does not belong to the private key"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key store that answers "no such item" for a stored identity: the identity is made anew, and
// the WARNING says that the paired devices must pair again.
class AbsentKeyStore final : public CredentialStore {
public:
    // Empty until writeKey() was called, then the written key: a keyring that works but has lost
    // the item.
    QCoro::Task<std::optional<QString>> readKey() override {
        co_return key;
    }
    QCoro::Task<> writeKey(QString written) override {
        key = written;
        co_return;
    }
    QCoro::Task<> removeKey() override {
        key.reset();
        co_return;
    }
    // Makes an empty answer count as a fact: the key is gone, and the start may go on with a new
    // identity instead of stopping.
    bool answersAbsence() const override { return true; }
    QString location() const override { return QStringLiteral("the test's keyring"); }
    std::optional<QString> key;
};

TEST(TornIdentity, AKeyGoneWhilePairedDevicesExistIsToldAsAWarning) {
    test::TemporaryHome home;
    FavoriteDevice paired;
    paired.id = "a";
    paired.fingerprint = "peer";
    paired.pairId = QString("p");
    // A copy without the pair id, so that of two stored devices only one counts as paired and the
    // warning has to say 1.
    FavoriteDevice unpaired = paired;
    unpaired.pairId.reset();
    // Devices are stored as strings that hold JSON, not as nested objects, so each is encoded
    // before the store around it is.
    const Json stored = {{"version", 3},
                         {"cert", storedIdentity().certificate.toStdString()},
                         {"fingerprint", storedIdentity().certificateHash.toStdString()},
                         {"devices", {toJsonText(paired).toStdString(),
                                      toJsonText(unpaired).toStdString()}}};
    writeTextFile(PreferencesStore::defaultFilePath(), QByteArray::fromStdString(stored.dump()));
    PersistenceSetup setup;
    setup.credentials = std::make_shared<AbsentKeyStore>();
    LogCapture log;
    auto service = test::runTask(initPersistence(setup));
    EXPECT_TRUE(log.hasWarningContaining("1 paired device(s) must pair again"));
    // The home page tells the user at its first show.
    EXPECT_EQ(service->devicesToPairAgain(), 1);
    EXPECT_TRUE(log.hasWarningContaining("the test's keyring has no private key"));
    // The old certificate is of no use without its key, so a new fingerprint must have taken its
    // place.
    EXPECT_NE(readJsonFile(PreferencesStore::defaultFilePath())["fingerprint"],
              Json(storedIdentity().certificateHash.toStdString()));
}

// A keyring that takes the request and never answers.
class SilentKeyStore final : public CredentialStore {
public:
    // Stays suspended at the gate until the test opens it, and so stands for a request that was
    // accepted but got no reply.
    QCoro::Task<std::optional<QString>> readKey() override {
        co_await gate;
        co_return std::nullopt;
    }
    QCoro::Task<> writeKey(QString) override { co_return; }
    QCoro::Task<> removeKey() override { co_return; }
    bool answersAbsence() const override { return true; }
    QString location() const override { return QStringLiteral("the test's keyring"); }
    test::Gate gate;
};

TEST(TornIdentity, AKeyStoreThatDoesNotAnswerStopsTheStartSoonAndKeepsTheIdentity) {
    test::TemporaryHome home;
    const QByteArray stored = substitute(
        R"({"version": 3, "alias": "Desk", "welcome_completed": true, "cert": "$CERT", "fingerprint": "$FP"})");
    writeTextFile(PreferencesStore::defaultFilePath(), stored);
    // The test keeps its own share, so the gate can still be opened after the start has given up.
    auto keyring = std::make_shared<SilentKeyStore>();
    PersistenceSetup setup;
    setup.credentials = keyring;
    // A short bound, so that the test does not have to sit through the usual wait.
    setup.keyStoreBound = std::chrono::milliseconds(300);
    QElapsedTimer clock;
    clock.start();
    try {
        test::runTask(initPersistence(setup));
        ADD_FAILURE() << "the start went on";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains("the test's keyring did not give its private key"))
            << e.message().toStdString();
    }
    // Far above the 300 ms bound on purpose: it shows that the wait ends, without failing on a
    // slow machine.
    EXPECT_LT(clock.elapsed(), 10000);
    QFile file(PreferencesStore::defaultFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte the same: a start that stops must not have migrated anything or written a new
    // identity over a key that may still exist.
    EXPECT_EQ(file.readAll(), stored);
    // A late answer changes nothing.
    keyring->gate.open();
    // Lets anything set going by the late answer run while the keyring and the test's objects
    // still exist.
    QCoreApplication::processEvents();
}

TEST(TornIdentity, AStoredKeyThatIsNoKeyStopsTheStartAndKeepsTheIdentity) {
    test::TemporaryHome home;
    const QByteArray stored = substitute(
        R"({"version": 3, "alias": "Desk", "welcome_completed": true, "cert": "$CERT", "fingerprint": "$FP"})");
    writeTextFile(PreferencesStore::defaultFilePath(), stored);
    // A text that cannot be used as a private key. The file is there, so this is not the case of
    // an absent key.
    writeTextFile(defaultKeyFilePath(), "bm90IGEga2V5");
    PersistenceSetup setup;
    setup.credentials = makeKeyFileStore(defaultKeyFilePath());
    // An unusable key stops the start, where an absent one leads to a new identity. Going on would
    // replace the fingerprint that paired devices know.
    EXPECT_THROW(test::runTask(initPersistence(setup)), AppError);
    QFile file(PreferencesStore::defaultFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
    // The key file keeps its content too, so whoever looks into the failure finds both files as
    // they were.
    EXPECT_EQ(readKeyFile(defaultKeyFilePath()), "bm90IGEga2V5");
}

} // namespace
