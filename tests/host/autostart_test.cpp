// Start at login from the app's side through the real host channel handler, with the login
// item an XDG autostart entry in a temporary config folder: the switch succeeds only when the
// system reports the wanted state afterwards.

#include "foundation/autostart/autostart.h"
#include "foundation/logging/logger.h"
#include "host_channel_handler.h"
#include "host_messenger.h"
#include "platform/linux/xdg_login_item.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// A file that cannot be opened gives empty content, so a missing entry fails the comparison
// instead of ending the test.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& content) {
    // Opening a file for writing does not create its folder, and a new config folder has no
    // autostart folder yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(Autostart, SwitchesTheLoginItemAndAnswersWhatTheSystemNowReports) {
    // What is on disk before the switch. With plainFileAsFolder a regular file takes the name of
    // the autostart folder, so the folder cannot be created and switching on has to fail.
    enum class Before { none, entry, olderEntry, plainFileAsFolder };
    // The answer tells whether the wanted state was reached, not whether autostart is on: a
    // successful switch off answers true with no entry left.
    struct Row {
        const char* name;
        Before before;
        bool enable;
        bool answer;
        bool entryAfter;
    };
    const Row rows[] = {
        {"on", Before::none, true, true, true},
        {"off", Before::entry, false, true, false},
        {"on, already on", Before::entry, true, true, true},
        {"on, an entry of the program's older path", Before::olderEntry, true, true, true},
        {"off, already off", Before::none, false, true, false},
        {"on, the autostart folder cannot be made", Before::plainFileAsFolder, true, false, false},
    };
    // An entry of this program that the user edited: a switch that is not needed leaves it
    // exactly as it is. One that starts the program from where it was before is rewritten.
    const QByteArray ownEntry =
        "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/glanceport /startup\n";
    const QByteArray olderEntry =
        "[Desktop Entry]\nType=Application\nExec=/opt/old/bin/glanceport /startup\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir config;
        // The test keeps its own pointer to the login item it gives the platform, so that it can
        // ask the same object for its path and state afterwards.
        auto item = std::make_shared<host::XdgLoginItem>("/usr/bin/glanceport", config.path());
        if (row.before == Before::entry)
            write(item->entryPath(), ownEntry);
        else if (row.before == Before::olderEntry)
            write(item->entryPath(), olderEntry);
        else if (row.before == Before::plainFileAsFolder)
            write(config.path() + "/autostart", "not a folder");
        host::HostMessenger messenger;
        host::HostPlatform platform;
        platform.loginItem = item;
        host::HostChannelHandler::install(
            messenger, std::make_shared<host::HostChannelHandler>(platform, nullptr, 1));

        QStringList warnings;
        // The sink writes to this row's list of warnings, so the previous sink is put back right
        // after the call, before the list goes out of scope.
        auto previous = logging::setRecordSink([&](const LogRecord& r) {
            if (QLatin1String(r.level.name) == QLatin1String("WARNING"))
                warnings << r.loggerName + ": " + r.message;
        });
        const bool answer = test::runTask(setAutostartEnabled(HostChannel(&messenger), row.enable));
        logging::setRecordSink(previous);

        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(QFile::exists(item->entryPath()), row.entryAfter);
        EXPECT_EQ(item->isEnabled(), row.entryAfter);
        // Only the row that was already on gets here. Equality of the whole content, Name=Mine
        // included, shows that the user's edits were kept.
        if (row.before == Before::entry && row.entryAfter) {
            EXPECT_EQ(contentOf(item->entryPath()), ownEntry);
        }
        if (row.before == Before::olderEntry && row.entryAfter) {
            // The newlines on both sides make this match a whole line, so a longer path or further
            // arguments would not pass.
            EXPECT_TRUE(
                contentOf(item->entryPath()).contains("\nExec=/usr/bin/glanceport /startup\n"));
        }
        EXPECT_EQ(warnings, row.answer ? QStringList()
                                       : QStringList{"AutoStartHelper: Could not init auto start"});
    }
}

TEST(Autostart, AHostThatCannotAnswerIsAFailure) {
    QStringList warnings;
    // This sink keeps records of every level and logger, so the comparison below also shows that
    // nothing else was logged.
    auto previous = logging::setRecordSink([&](const LogRecord& r) { warnings << r.message; });
    EXPECT_FALSE(test::runTask(setAutostartEnabled(HostChannel(nullptr), true)));
    logging::setRecordSink(previous);
    EXPECT_EQ(warnings, QStringList{"Could not init auto start"});
}
