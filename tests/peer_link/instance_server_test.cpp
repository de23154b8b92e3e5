// A whole instance of the app serves its info route from the start, even started hidden, and
// answers an outside client (curl) as a peer would be answered.

#include "support/test_env.h"
#include "support/tls_test_tools.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>

#include <gtest/gtest.h>

using namespace gp;

namespace {
// Reads the instance's output until the line appears or the time is up.
bool waitForLine(QProcess& process, QByteArray& output, const QByteArray& line, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The whole accumulated output is searched, so a line that arrives split over two reads is
    // still found, and text left by an earlier call counts too.
    while (!output.contains(line) && !deadline.hasExpired() &&
           process.state() == QProcess::Running) {
        QEventLoop loop;
        // Without this timer a silent process would keep the loop running past the deadline. The
        // lower bound of 1 ms covers a deadline that expires just after the check above.
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
        output += process.readAllStandardOutput();
    }
    // The text decides, not the reason the loop ended: a process that printed the line and then
    // exited still gives true.
    return output.contains(line);
}
} // namespace

TEST(WholeInstance, ServesItsRoutesToCurlFromTheStart) {
    GP_REQUIRE_PRIVATE_NETWORK();
    test::TemporaryHome home;
    QProcess process;
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    process.setProcessEnvironment(env);
    process.start(test::binDir() + "/glanceport", {"-startup"});
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray output;
    // Waiting for this line orders the test: the preferences file and the port are used only after
    // it.
    ASSERT_TRUE(
        waitForLine(process, output, "[Server] Server started. (Port: 41283, HTTPS only)", 30000))
        << output.toStdString() << process.readAllStandardError().toStdString() << " exit "
        << process.exitCode() << "/" << process.exitStatus();

    QFile preferences(home.configDir() + "/glanceport/preferences.json");
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(preferences.readAll()).object();
    const QString fingerprint = stored.value("fingerprint").toString();
    ASSERT_FALSE(fingerprint.isEmpty());

    const QString base = "https://127.0.0.1:41283/corvane/remote/";
    const QString info = test::curl({base + "info?deviceId=someone"});
    // The helper's result ends with a newline and the HTTP status, here four characters, which
    // chopped(4) below removes to leave the JSON body.
    ASSERT_TRUE(info.endsWith("\n200")) << info.toStdString();
    const QJsonObject own = QJsonDocument::fromJson(info.chopped(4).toUtf8()).object();
    EXPECT_EQ(own.value("fingerprint").toString(), fingerprint);
    EXPECT_EQ(own.value("alias").toString(), stored.value("alias").toString());
    EXPECT_EQ(own.value("deviceType").toString(), "mac");
    EXPECT_EQ(own.value("version").toString(), "G10");
    // The instance's own fingerprint as deviceId is refused with 412, while the unknown "someone"
    // above got 200.
    EXPECT_EQ(test::curl({base + "info?deviceId=" + fingerprint}),
              "{\"message\":\"Self-discovered\"}\n412");
    // A known path with the wrong method gets the same 404 as an unknown path.
    EXPECT_EQ(test::curl({"-X", "POST", base + "info"}), "Route not found\n404");
    EXPECT_EQ(test::curl({"-X", "DELETE", base + "nothing"}), "Route not found\n404");

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    // An unhandled SIGTERM would be reported as CrashExit, so NormalExit shows that the app caught
    // the signal and exited by itself. Both values are valid only once the process has finished.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << "the terminate event ends the app with 0";
}
