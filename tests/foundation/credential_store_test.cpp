// Where the private key lives when no Secret Service is there: the key file, and a stored
// identity whose key cannot be read.

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/init_persistence.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace gp;

namespace {

// Unsets the session bus address for the test's lifetime.
struct NoSessionBus {
    // qgetenv gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing; the destructor relies on that difference.
    QByteArray old = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    NoSessionBus() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    ~NoSessionBus() {
        // Putting back a null value would leave the variable set but empty, so a variable that was
        // not there before stays unset.
        if (!old.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", old);
    }
};

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so a
// comparison with 0600 is exact. The struct starts zeroed, so a path that cannot be examined reads
// as 0 and fails such a comparison.
mode_t fileMode(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

TEST(KeyFile, IsReadableByTheUserOnlyWhateverTheUmask) {
    test::TemporaryHome home;
    const QString path = home.configDir() + "/glanceport/key";
    auto store = makeKeyFileStore(path);
    EXPECT_EQ(test::runTask(store->readKey()), std::nullopt);
    // An absent file reads as no key, yet this store answers false here, where the keyring's store
    // answers true.
    EXPECT_FALSE(store->answersAbsence());
    // With a umask of 0 the system strips no bits from a new file, so 0600 has to come from the
    // store itself. The mask belongs to the whole process and is put back as soon as both writes
    // are done.
    const mode_t oldMask = ::umask(0);
    test::runTask(store->writeKey("Zmlyc3Q="));
    // Taken between the two writes, since the second one replaces the file.
    const mode_t firstMode = fileMode(path);
    test::runTask(store->writeKey("c2Vjb25k")); // replaced, still private
    ::umask(oldMask);
    EXPECT_EQ(firstMode, 0600u);
    EXPECT_EQ(fileMode(path), 0600u);
    EXPECT_EQ(test::runTask(store->readKey()), QString("c2Vjb25k"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file ends in a newline that readKey() has stripped from its answer above.
    EXPECT_EQ(file.readAll(), "c2Vjb25k\n");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(home.configDir() + "/glanceport").entryList(QDir::Files), QStringList{"key"});
}

// The preferences hold a certificate and a fingerprint, but neither a bus nor a key file can
// supply the key. The start has to throw an AppError instead of making a new identity over the
// stored one.
TEST(KeyFile, AStoredIdentityWithoutAReadableKeyStopsTheStart) {
    test::TemporaryHome home;
    NoSessionBus noBus;
    const QString prefs = PreferencesStore::defaultFilePath();
    QDir().mkpath(QFileInfo(prefs).absolutePath());
    const QByteArray stored =
        R"({"version": 3, "alias": "Desk", "welcome_completed": true, "cert": "Y2VydA==", "fingerprint": "0123456789abcdef0123456789abcdef01234567"})";
    {
        // The inner scope closes the file, so the text is on disk before the start reads it.
        QFile file(prefs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }
    try {
        test::runTask(initPersistence());
        // FAIL() returns from the test and throws nothing, so the handler below sees errors of the
        // start alone.
        FAIL() << "the start went on";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains("private key cannot be read"))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(defaultKeyFilePath()));
    }
    QFile file(prefs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored); // the identity is untouched
    EXPECT_FALSE(QFileInfo::exists(defaultKeyFilePath()));
}

TEST(KeyFile, OpenToOthersIsNarrowedWithAWarning) {
    test::TemporaryHome home;
    const QString path = home.configDir() + "/glanceport/key";
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a2V5\n");
    }
    ::chmod(QFile::encodeName(path).constData(), 0644);
    std::vector<LogRecord> records;
    // The sink is swapped around the read alone and put back before the first assertion, which
    // could return early while the lambda still refers to the local records.
    const auto previous = logging::setRecordSink([&](const LogRecord& r) { records.push_back(r); });
    const auto key = test::runTask(makeKeyFileStore(path)->readKey());
    logging::setRecordSink(previous);
    EXPECT_EQ(key, QString("a2V5"));
    // Reading the key has a side effect: the mode goes from 0644 to 0600 and the key is still
    // returned.
    EXPECT_EQ(fileMode(path), 0600u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level.value, LogLevel::warning().value);
    EXPECT_TRUE(records[0].message.contains(path)) << records[0].message.toStdString();
    EXPECT_TRUE(records[0].message.contains("readable by this user only"));
}

TEST(KeyFile, ThatIsNoRegularFileIsRefusedAtOnce) {
    test::TemporaryHome home;
    const QString folder = home.configDir() + "/glanceport";
    QDir().mkpath(folder);
    // A FIFO without a writer would block a plain open for good.
    const QString fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString directory = folder + "/directory";
    QDir().mkpath(directory);
    for (const QString& path : {fifo, directory}) {
        try {
            test::runTask(makeKeyFileStore(path)->readKey());
            // ADD_FAILURE() does not return, so a FIFO that is wrongly accepted still leaves the
            // directory to be tried.
            ADD_FAILURE() << path.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QString("The key file %1 is not a regular file").arg(path));
        }
    }
}

TEST(KeyFile, IsUsedWhenItExistsAndMadeWhenNoSecretServiceIsThere) {
    test::TemporaryHome home;
    NoSessionBus noBus;
    // With no bus and no key file the first start makes both the identity and the file; the second
    // finds the file and must not make another key.
    auto first = test::runTask(initPersistence());
    ASSERT_TRUE(QFileInfo::exists(defaultKeyFilePath()));
    EXPECT_EQ(fileMode(defaultKeyFilePath()), 0600u);
    // A second start reads the same identity back.
    auto second = test::runTask(initPersistence());
    EXPECT_EQ(second->getPrivateKey(), first->getPrivateKey());
    EXPECT_EQ(second->getFingerprint(), first->getFingerprint());
}

// A leftover is "key.new-" followed by exactly eight lower-case hex digits. Of the planted names
// key.new-0123abcd and key.new-ffffffff fit and go; capitals, three digits, a further suffix or
// another prefix keep a file.
TEST(KeyFile, AStartRemovesTheTemporariesOfCutOffWritesAndNothingElse) {
    test::TemporaryHome home;
    NoSessionBus noBus;
    auto first = test::runTask(initPersistence());
    const QString folder = home.configDir() + "/glanceport";
    // What a kill between a key write's create and its rename leaves, beside names that only
    // look like it.
    const QStringList planted = {"key.new-0123abcd",  "key.new-ffffffff",   "key.new-0123ABCD",
                                 "key.new-123",       "key.new-0123abcd.x", "key.old",
                                 "other.new-0123abcd"};
    for (const QString& name : planted) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret\n");
    }
    // A link and a folder of the name are none of ours: both stay, and the link's target.
    ASSERT_TRUE(QFile::link(folder + "/key.old", folder + "/key.new-00000001"));
    // The name fits the pattern, so the entry's type is all that keeps it.
    ASSERT_TRUE(QDir().mkdir(folder + "/key.new-00000002"));
    auto second = test::runTask(initPersistence());
    EXPECT_EQ(second->getPrivateKey(), first->getPrivateKey());
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot);
    // The preferences files are the start's own and not under test; removeAll() does nothing for a
    // name that is absent.
    left.removeAll("preferences.json");
    left.removeAll("preferences.json.previous");
    // The sort goes by character code, which puts 0123ABCD before 0123abcd.x.
    left.sort();
    EXPECT_EQ(left,
              (QStringList{"key", "key.new-00000001", "key.new-00000002", "key.new-0123ABCD",
                           "key.new-0123abcd.x", "key.new-123", "key.old", "other.new-0123abcd"}));
}

} // namespace
