// A first start of the real program with an empty home and no session bus: the preferences it
// leaves behind and its WARNING about the key file.

#include "support/lone_instance.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A missing file, or one caught half-written, gives an empty object: broken JSON parses to a null
// document, whose object() is empty. The wait loop can therefore call this at any moment of the
// start.
QJsonObject readPreferences(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(FirstStart, LeavesACompleteStoreAndNoPrivateKeyInIt) {
    GP_REQUIRE_PRIVATE_NETWORK();
    gp::test::TemporaryHome home;
    const QString folder = home.configDir() + "/glanceport";
    const QString prefsPath = folder + "/preferences.json";

    // Watched before the program runs, so that the creation of its own folder wakes the wait loop.
    QFileSystemWatcher watcher({home.configDir()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);

    gp::test::LoneInstance instance(gp::test::LoneInstance::defaultEnvironment(home));
    ASSERT_TRUE(instance.start());
    QProcess& process = instance.process();

    // The alias is the last value the start writes.
    QJsonObject prefs;
    const QDeadlineTimer deadline(30000);
    // Ends at the alias, at the deadline or when the program exits early. The last snapshot read
    // stays in prefs, and the checks after the stop look at that one.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        // A watch on the parent does not report changes inside a subfolder, so the program's
        // folder gets a watch of its own once it exists. It is added before the read below, so
        // that a file appearing after that read still gives a signal.
        if (QFile::exists(folder) && !watcher.directories().contains(folder))
            watcher.addPath(folder);
        prefs = readPreferences(prefsPath);
        if (prefs.contains("alias"))
            break;
        // Waits for what is left of the deadline, but at least 1 ms and at most 1 s: with 400 ms
        // left it waits 400. The cap forces a new read even when a file is rewritten in place,
        // which need not change its directory.
        changed.wait(
            static_cast<int>(qMax<qint64>(1, qMin<qint64>(1000, deadline.remainingTime()))));
    }
    ASSERT_TRUE(instance.stop());
    EXPECT_EQ(process.exitCode(), 0);

    EXPECT_EQ(prefs.value("version").toInteger(), 3);
    EXPECT_EQ(prefs.value("primary_color").toInteger(), 4290292270LL);
    EXPECT_EQ(prefs.value("welcome_completed"), QJsonValue(false));
    const QString host = QHostInfo::localHostName().trimmed();
    EXPECT_EQ(prefs.value("alias").toString(), host.isEmpty() ? QString("My Device") : host);
    EXPECT_TRUE(prefs.value("cert").isString());
    EXPECT_EQ(prefs.value("fingerprint").toString().size(), 40);
    EXPECT_FALSE(prefs.contains("key"));

    // The key is in the file of its own, and nowhere in the preferences.
    QFile keyFile(folder + "/key");
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll().trimmed();
    EXPECT_GT(key.size(), 1000);
    QFile prefsFile(prefsPath);
    ASSERT_TRUE(prefsFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(prefsFile.readAll().contains(key.left(64)));

    const QString out = QString::fromUtf8(instance.output());
    // MultilineOption lets ^ and $ match at each line, so the count is of whole log lines. The
    // fraction of a second may have three or six digits.
    const QRegularExpression warning(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? \[WARNING\] \[Init\] No Secret Service on the session bus: the private key is kept in the file \S+/glanceport/key \(readable by this user only\)$)",
        QRegularExpression::MultilineOption);
    EXPECT_EQ(out.count(warning), 1) << out.toStdString();
    EXPECT_FALSE(out.contains(QString::fromLatin1(key.left(64))));
}

} // namespace
