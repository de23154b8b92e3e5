// The preferences file and the start-up migration, on real files in a temporary home.

#include "foundation/device_info/this_device.h"
#include "foundation/logging/logger.h"
#include "foundation/models/json_mapping.h"
#include "foundation/preferences/init_persistence.h"
#include "peer_link/security/security_context.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace gp;

namespace {

Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return parseJson(file.readAll());
}

void writeTextFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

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
    ~LogCapture() { logging::setRecordSink(previous); }
    bool hasWarningContaining(const QString& text) const {
        for (const auto& r : records)
            if (r.level.value == LogLevel::warning().value && r.message.contains(text))
                return true;
        return false;
    }
};

struct MigrationCase {
    const char* name;
    const char* stored;        // the preferences file before the start ("" = no file)
    const char* storedKeyFile; // the key file before the start ("" = none)
    const char* expected;      // exact values after the start ("alias": true = the host name)
    std::vector<const char*> absent;
    bool portMigrated;
    bool identityKept;         // cert and fingerprint as stored
};

void PrintTo(const MigrationCase& row, std::ostream* out) { *out << row.name; }

// A certificate body of a real identity, made once for the rows that keep an identity.
const StoredSecurityContext& storedIdentity() {
    static const StoredSecurityContext context = generateSecurityContext();
    return context;
}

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
    test::TemporaryHome home;
    const QString prefsPath = PreferencesStore::defaultFilePath();
    const QString keyPath = defaultKeyFilePath();
    if (*row.stored)
        writeTextFile(prefsPath, substitute(row.stored));
    if (*row.storedKeyFile)
        writeTextFile(keyPath, substitute(row.storedKeyFile));

    PersistenceSetup setup;
    setup.credentials = makeKeyFileStore(keyPath);
    auto service = test::runTask(initPersistence(setup));

    const Json after = readJsonFile(prefsPath);
    Json expected = Json::parse(substitute(row.expected).toStdString());
    if (expected.contains("alias") && expected["alias"] == true)
        expected["alias"] = deviceAliasFor(QSysInfo::machineHostName()).toStdString();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(after.value(it.key(), Json()), it.value()) << it.key();
    for (const char* key : row.absent)
        EXPECT_FALSE(after.contains(key)) << key;
    EXPECT_EQ(service->portMigrated(), row.portMigrated);

    // Every start leaves a complete identity whose key lives outside the preferences.
    ASSERT_TRUE(after.contains("cert") && after.contains("fingerprint"));
    const QString cert = QString::fromStdString(after["cert"].get<std::string>());
    const QString fingerprint = QString::fromStdString(after["fingerprint"].get<std::string>());
    EXPECT_EQ(certificateFingerprint(cert), fingerprint);
    EXPECT_FALSE(after.contains("key"));
    EXPECT_EQ(readKeyFile(keyPath), service->getPrivateKey().value_or(QString()));
    EXPECT_EQ(fingerprint == storedIdentity().certificateHash, row.identityKept);
    if (row.identityKept) {
        EXPECT_EQ(readKeyFile(keyPath), storedIdentity().privateKey);
    }
    EXPECT_EQ(service->storageFolder(), home.dataDir() + "/glanceport");
}

const char* const kIdentity = R"("cert": "$CERT", "fingerprint": "$FP")";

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
    LogCapture log;
    EXPECT_EQ(store->getInt("port"), std::nullopt);
    EXPECT_EQ(store->getInt("port"), std::nullopt);
    EXPECT_EQ(store->getBool("autostart"), std::nullopt);
    EXPECT_EQ(store->getStringList("devices"), std::nullopt);
    EXPECT_EQ(store->getString("big"), std::nullopt);
    EXPECT_EQ(store->getInt("big"), 4290292270LL); // needs 64 bits
    EXPECT_EQ(store->getDouble("ratio"), 3.0);
    EXPECT_EQ(store->getString("name"), QString("x"));
    EXPECT_TRUE(store->containsKey("port"));
    ASSERT_EQ(log.records.size(), 4u);
    EXPECT_TRUE(log.hasWarningContaining("\"port\""));
    EXPECT_TRUE(log.hasWarningContaining("\"devices\""));
}

TEST(PreferencesStore, WritesAreVisibleAtOnceAndSurviveAReopen) {
    test::TemporaryHome home;
    auto store = PreferencesStore::open();
    auto pending = store->setDouble("window_width", 820.0); // not awaited yet
    EXPECT_EQ(store->getDouble("window_width"), 820.0);
    test::runTask(std::move(pending));
    test::runTask(store->setStringList("devices", {"a", "b"}));
    test::runTask(store->setInt("primary_color", 0xFFB8AA2E));
    test::runTask(store->remove("window_width"));
    auto reopened = PreferencesStore::open();
    EXPECT_EQ(reopened->getStringList("devices"), QStringList({"a", "b"}));
    EXPECT_EQ(reopened->getInt("primary_color"), 4290292270LL);
    EXPECT_FALSE(reopened->containsKey("window_width"));
}

TEST(PreferencesStore, AFailedWriteFailsItsTaskAndKeepsTheOldValue) {
    test::TemporaryHome home;
    auto store = PreferencesStore::open();
    test::runTask(store->setInt("port", 5000));
    // A folder where the file should be: no rename can replace it, even for root.
    QFile::remove(store->filePath());
    ASSERT_TRUE(QDir().mkpath(store->filePath()));
    EXPECT_THROW(test::runTask(store->setInt("port", 6000)), AppError);
    EXPECT_EQ(store->getInt("port"), 5000);
}

TEST(PreferencesStore, AnUnreadableFileFailsTheOpen) {
    for (const char* text : {"not json", "[1, 2]"}) {
        test::TemporaryHome home;
        writeTextFile(PreferencesStore::defaultFilePath(), text);
        try {
            PreferencesStore::open();
            ADD_FAILURE() << text;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), "The preferences store could not be initialised");
        }
    }
}

} // namespace
