// Starts of the real program that cannot succeed: each one ends by itself with status 1 and
// says why, and leaves the preferences file as it found it.

#include "foundation/identity/security_context.h"
#include "support/test_env.h"
#include "support/x_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace gp;

namespace {

const StoredSecurityContext& identity() {
    static const StoredSecurityContext context = generateSecurityContext();
    return context;
}

// A complete store of this version: a start that can read it writes nothing.
QByteArray completeStore() {
    return QStringLiteral(R"({"version": 3, "alias": "Desk", "welcome_completed": true, )"
                          R"("primary_color": 4290292270, "cert": "%1", "fingerprint": "%2"})")
        .arg(identity().certificate, identity().certificateHash)
        .toLatin1();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Where a row runs the program, and how.
struct Start {
    QString program = test::binDir() + "/glanceport";
    QStringList arguments{"-startup"};
};

struct FailedStartCase {
    const char* name;
    QByteArray preferences; // the file before the start
    // Prepares the home's config folder (and may change how the program is run).
    std::function<void(const QString& configFolder, Start& start)> prepare;
    const char* message; // a part of the error that the start prints
};

void PrintTo(const FailedStartCase& row, std::ostream* out) {
    *out << row.name;
}

class FailedStart : public ::testing::TestWithParam<FailedStartCase> {};

TEST_P(FailedStart, EndsWithStatusOneAndItsMessageAndLeavesThePreferences) {
    GP_REQUIRE_PRIVATE_NETWORK();
    const auto& row = GetParam();
    test::TemporaryHome home;
    const QString folder = home.configDir() + "/glanceport";
    const QString preferences = folder + "/preferences.json";
    writeFile(preferences, row.preferences);
    Start start;
    if (row.prepare)
        row.prepare(folder, start);

    QProcess process;
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    process.setProcessEnvironment(env);
    process.start(start.program, start.arguments);
    ASSERT_TRUE(process.waitForStarted(5000));
    const bool ended = process.waitForFinished(20000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    ASSERT_TRUE(ended) << "still running: " << out.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("[Init] Start-up failed")) << out.toStdString();
    EXPECT_TRUE(out.contains(row.message)) << out.toStdString();

    QFile file(preferences);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == row.preferences);
}

void keyFile(const QString& folder, const QByteArray& bytes) {
    writeFile(folder + "/key", bytes);
}

// The config folder read-only for everyone, root included: a bind mount of its own in a mount
// namespace of the program's own.
void readOnlyFolder(const QString& folder, Start& start) {
    keyFile(folder, identity().privateKey.toLatin1());
    start.arguments = QStringList{"--mount",
                                  "--propagation",
                                  "private",
                                  "sh",
                                  "-c",
                                  R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && )"
                                  R"(exec "$2" -startup)",
                                  "sh",
                                  folder,
                                  start.program};
    start.program = "unshare";
}

// The program and its libraries in a tree of their own, without the French texts.
void withoutFrenchTexts(const QString& folder, Start& start) {
    keyFile(folder, identity().privateKey.toLatin1());
    const QString root = QFileInfo(folder).path() + "/install";
    QDir().mkpath(root + "/bin");
    QDir().mkpath(root + "/lib/glanceport");
    // A copy, not a link: the program finds its libraries from its own real path.
    ASSERT_TRUE(QFile::copy(test::binDir() + "/glanceport", root + "/bin/glanceport"));
    const QDir libraries(test::buildDir() + "/lib/glanceport");
    for (const QString& name : libraries.entryList(QDir::Files)) {
        if (name != "libglanceport-texts-fr.so") {
            ASSERT_TRUE(QFile::link(libraries.filePath(name), root + "/lib/glanceport/" + name));
        }
    }
    start.program = root + "/bin/glanceport";
}

QByteArray deeplyNested() {
    return "{\"devices\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedStart,
    ::testing::Values(
        FailedStartCase{"CorruptPreferences", "{\"version\": 3,", {}, "could not be initialised"},
        FailedStartCase{"EmptyPreferences", "", {}, "not valid JSON"},
        FailedStartCase{"WrongTypedPreferences", "[\"version\", 3]", {}, "not a JSON object"},
        FailedStartCase{"DeeplyNestedPreferences", deeplyNested(), {}, "nested deeper than 64"},
        // A store that must be migrated, in a folder where nothing can be written.
        FailedStartCase{"ReadOnlyFolder", "{\"version\": 2}", readOnlyFolder,
                        "Read-only file system"},
        FailedStartCase{"EmptyKeyFile", completeStore(),
                        [](const QString& folder, Start&) { keyFile(folder, ""); }, "is empty"},
        FailedStartCase{"KeyFileIsAFolder", completeStore(),
                        [](const QString& folder, Start&) { QDir().mkpath(folder + "/key"); },
                        "is not a regular file"},
        FailedStartCase{"KeyFileIsAFifo", completeStore(),
                        [](const QString& folder, Start&) {
                            ::mkfifo(QFile::encodeName(folder + "/key").constData(), 0600);
                        },
                        "is not a regular file"},
        FailedStartCase{"MissingLocaleModule", completeStore(), withoutFrenchTexts,
                        "Failed to load texts of fr"}),
    [](const auto& test) { return std::string(test.param.name); });

// On a display the user sees why: a message box that names the file and the reason, and the
// start ends once it is closed. The damaged store without an earlier copy stays as it was.
TEST(FailedStart, OnADisplayShowsAMessageBoxNamingTheFileAndTheReason) {
    GP_REQUIRE_PRIVATE_NETWORK();
    test::XServer x;
    ASSERT_TRUE(x.isRunning());
    test::TemporaryHome home;
    const QString preferences = home.configDir() + "/glanceport/preferences.json";
    writeFile(preferences, "{\"version\": 3,");
    QProcess process;
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", x.display());
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    process.setProcessEnvironment(env);
    process.start(test::binDir() + "/glanceport", {"-startup"});
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray windows;
    const auto boxShown = [&] {
        windows.clear();
        x.run("xdotool", {"search", "--onlyvisible", "--name", "^Glanceport$"}, &windows);
        return !windows.trimmed().isEmpty();
    };
    EXPECT_TRUE(QTest::qWaitFor(boxShown, 30000));
    // Still waiting for the user: the box holds the end.
    EXPECT_EQ(process.state(), QProcess::Running);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains(preferences)) << out.toStdString();
    const QString window = QString::fromLatin1(windows.trimmed().split('\n').first());
    x.run("xdotool", {"windowactivate", "--sync", window});
    x.run("xdotool", {"key", "--window", window, "Return"});
    const bool ended = process.waitForFinished(20000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitCode(), 1);
    QFile file(preferences);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"version\": 3,"));
}

} // namespace
