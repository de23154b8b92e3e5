// The reset: the storage folder, every preference and the private key go; what the running app
// writes afterwards is dropped, so the next start is a first start; a storage path that is not
// the app's own folder deletes nothing, and a link inside it is removed without being followed.

#include "foundation/preferences/init_persistence.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/network_log/reset_all_data.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace gp;

namespace {

void writeFile(const QString& path, const QByteArray& bytes = "precious") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Without a session bus the key lives in its file (the keyring's own removal is tested with
// the keyring).
struct NoSessionBus {
    QByteArray old = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    NoSessionBus() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    ~NoSessionBus() {
        if (!old.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", old);
    }
};

std::shared_ptr<PersistenceService> serviceAt(const test::TemporaryHome& home, QString folder) {
    return std::make_shared<PersistenceService>(
        PreferencesStore::open(), makeKeyFileStore(home.configDir() + "/glanceport/key"),
        std::move(folder), false, std::nullopt, localeSettings());
}

} // namespace

TEST(ResetGuard, OnlyTheAppsOwnFolderMayBeDeleted) {
    test::TemporaryHome home;
    QDir().mkpath(home.path() + "/real/glanceport");
    QDir().mkpath(home.dataDir());
    ASSERT_TRUE(QFile::link(home.path() + "/real/glanceport", home.dataDir() + "/glanceport"));
    struct Case {
        QString folder;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"/", false},
        {"//", false},
        {home.path(), false},
        {home.path() + "/", false},
        {"relative/glanceport", false},
        {home.path() + "/documents", false},
        {home.path() + "/glanceport-old", false},
        {home.dataDir() + "/glanceport", false}, // a symbolic link
        {home.path() + "/real/glanceport", true},
        {home.path() + "/real/glanceport/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(!unsafeStorageFolder(c.folder, home.path()).has_value(), c.safe);
    }
}

TEST(Reset, AFolderThatFailsTheGuardLosesNothing) {
    test::TemporaryHome home;
    writeFile(home.path() + "/notes.txt");
    writeFile(home.path() + "/documents/letter.txt");
    writeFile(home.path() + "/precious/keep.png");
    QDir().mkpath(home.dataDir());
    ASSERT_TRUE(QFile::link(home.path() + "/precious", home.dataDir() + "/glanceport"));
    for (const QString& folder :
         {QString(), home.path(), home.path() + "/documents", home.dataDir() + "/glanceport"}) {
        SCOPED_TRACE(folder.toStdString());
        auto service = serviceAt(home, folder);
        test::runTask(resetAllData(*service));
        EXPECT_EQ(fileBytes(home.path() + "/notes.txt"), "precious");
        EXPECT_EQ(fileBytes(home.path() + "/documents/letter.txt"), "precious");
        EXPECT_EQ(fileBytes(home.path() + "/precious/keep.png"), "precious");
    }
}

TEST(Reset, RemovesTheFolderThePreferencesAndTheKeyAndStoresNothingAfterwards) {
    test::TemporaryHome home;
    NoSessionBus noBus;
    auto first = test::runTask(initPersistence());
    test::runTask(first->storeWelcomeCompleted());
    test::runTask(first->storeDeviceName("Studio"));
    const std::optional<QString> fingerprint = first->getFingerprint();
    ASSERT_TRUE(fingerprint.has_value());
    const QString folder = first->storageFolder();
    ASSERT_TRUE(folder.endsWith("/glanceport"));
    writeFile(folder + "/capture.png");
    writeFile(home.path() + "/outside/keep.txt");
    // A link inside the folder goes; what it points at stays.
    ASSERT_TRUE(QFile::link(home.path() + "/outside", folder + "/link"));
    // This session has no Secret Service: the key lives in its file.
    ASSERT_TRUE(QFileInfo::exists(defaultKeyFilePath()));

    test::runTask(resetAllData(*first));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(fileBytes(home.path() + "/outside/keep.txt"), "precious");
    EXPECT_FALSE(QFileInfo::exists(defaultKeyFilePath()));
    EXPECT_EQ(parseJson(fileBytes(PreferencesStore::defaultFilePath())), Json::object());

    // What the running app still holds writes nothing back: a settings change, a gallery add,
    // the window bounds at close.
    SettingsNotifier settings(*first);
    test::runTask(settings.setPort(5000));
    test::runTask(first->storeGalleryItemTexts({"{\"id\":\"x\"}"}));
    test::runTask(first->storeWindowDimensions("{}"));
    EXPECT_EQ(parseJson(fileBytes(PreferencesStore::defaultFilePath())), Json::object());

    // The next start is a first start.
    auto next = test::runTask(initPersistence());
    EXPECT_FALSE(next->isWelcomeCompleted());
    EXPECT_EQ(next->getPort(), 41283);
    ASSERT_TRUE(next->getFingerprint().has_value());
    EXPECT_NE(next->getFingerprint(), fingerprint);
}

TEST(Reset, APreferencesFileThatCannotBeWrittenFailsTheReset) {
    test::TemporaryHome home;
    auto service = serviceAt(home, home.dataDir() + "/glanceport");
    test::runTask(service->storeDeviceName("Studio"));
    const QString file = PreferencesStore::defaultFilePath();
    // The file's folder refuses the new file: a directory stands where the temporary would go.
    QFile::remove(file);
    QDir().mkpath(file);
    try {
        test::runTask(resetAllData(*service));
        ADD_FAILURE() << "the reset succeeded";
    } catch (const std::exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("preferences"), -1) << e.what();
    }
    EXPECT_FALSE(service->preferences().dropsWrites());
}
