// The real bin/glanceport as a black box: it starts, ends with 0 on SIGTERM, prints only
// well-formed log records, names no app library, and fails clearly without one.

#include "host_messenger.h"
#include "support/test_env.h"
#include "support/x_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace gp;

namespace {
// Whether the process catches SIGTERM yet: on a busy machine the start can take a while, and a
// signal before the handler exists would end it the default way.
bool catchesSigterm(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1));
    return false;
}

// The time, one blank, the level in brackets padded on the left to nine characters (so one to
// four blanks in all), the logger name in brackets and the message.
const QRegularExpression kRecordLine(
    R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? {1,4}\[(ALL|FINE|INFO|WARNING)\] \[[A-Za-z]+\] .*$)");

// The program on the test's X display with its own home and runtime folder, without a session
// bus (and none started on the X display's behalf either).
QProcessEnvironment x11Environment(const test::TemporaryHome& home, const test::XServer& server,
                                   const QTemporaryDir& runtime) {
    auto env = home.environment();
    env.insert("DISPLAY", server.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    return env;
}
} // namespace

TEST(HostProgram, StartsAndEndsWithZeroOnSigterm) {
    GP_REQUIRE_PRIVATE_NETWORK();
    test::TemporaryHome home;
    QProcess process;
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    process.setProcessEnvironment(env);
    process.start(test::binDir() + "/glanceport", {"-startup"});
    ASSERT_TRUE(process.waitForStarted(5000));
    // Ended once the start is through: the server runs and the handler is in place.
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += process.readAllStandardOutput();
            return output.contains("Server started.") || process.state() != QProcess::Running;
        },
        30000));
    ASSERT_TRUE(output.contains("Server started.")) << output.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return catchesSigterm(process.processId()); }, 20000));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const auto out = QString::fromUtf8(output + process.readAllStandardOutput());
    // Every line is a record, or one of the (at most two) error and trace lines after one.
    int continuation = 2;
    for (const auto& line : out.split('\n', Qt::SkipEmptyParts)) {
        if (kRecordLine.match(line).hasMatch()) {
            continuation = 0;
        } else {
            ++continuation;
            EXPECT_LE(continuation, 2) << line.toStdString();
        }
    }
}

TEST(HostProgram, HiddenStartKeepsTheWindowUnmappedOnX11) {
    GP_REQUIRE_PRIVATE_NETWORK();
    test::XServer server;
    ASSERT_TRUE(server.isRunning());
    test::TemporaryHome home;
    QProcess process;
    QTemporaryDir runtime;
    const auto env = x11Environment(home, server, runtime);
    process.setProcessEnvironment(env);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(test::binDir() + "/glanceport", {"-startup"});
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return catchesSigterm(process.processId()); }, 20000));
    // The app library's start is through; the program must still be running then.
    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            output += process.readAllStandardOutput();
            return output.contains("Server started.") || process.state() != QProcess::Running;
        },
        30000));
    ASSERT_TRUE(output.contains("Server started.")) << output.toStdString();
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    QByteArray visible;
    server.run("xdotool",
               {"search", "--onlyvisible", "--pid", QString::number(process.processId())},
               &visible);
    EXPECT_TRUE(visible.trimmed().isEmpty()) << visible.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The host itself says nothing on its error channel.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), QString());
}

TEST(HostProgram, ASecondStartBringsTheRunningInstanceUpAndEnds) {
    GP_REQUIRE_PRIVATE_NETWORK();
    test::XServer server;
    ASSERT_TRUE(server.isRunning());
    test::TemporaryHome home;
    QTemporaryDir runtime;
    const auto env = x11Environment(home, server, runtime);
    const auto visibleWindows = [&](qint64 pid) {
        QByteArray out;
        server.run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}, &out);
        return out.trimmed();
    };

    QProcess first;
    first.setProcessEnvironment(env);
    QByteArray firstOut;
    QObject::connect(&first, &QProcess::readyReadStandardOutput,
                     [&] { firstOut += first.readAllStandardOutput(); });
    first.start(test::binDir() + "/glanceport", {"-startup"});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstOut.contains("Server started."); }, 30000))
        << firstOut.toStdString();
    EXPECT_TRUE(visibleWindows(first.processId()).isEmpty());

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(test::binDir() + "/glanceport", {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray secondOut = second.readAllStandardOutput();
    EXPECT_FALSE(secondOut.contains("Server started.")) << secondOut.toStdString();
    // The running instance was asked to show its window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindows(first.processId()).isEmpty(); },
                                10000))
        << firstOut.toStdString();

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(HostProgram, LinksNoAppLibrary) {
    QProcess readelf;
    readelf.start("readelf", {"-d", test::binDir() + "/glanceport"});
    ASSERT_TRUE(readelf.waitForFinished(10000));
    const auto dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    EXPECT_TRUE(dynamic.contains("NEEDED"));
    EXPECT_FALSE(dynamic.contains("glanceport-app"));
}

TEST(HostProgram, MissingAppLibraryEndsWithTheLoaderError) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/bin");
    const QString copy = dir.path() + "/bin/glanceport";
    ASSERT_TRUE(QFile::copy(test::binDir() + "/glanceport", copy));
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(copy, {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(process.readAllStandardError().contains("libglanceport-app.so"));
}

TEST(HostMessenger, AnswersEachCallOnceAndLater) {
    host::HostMessenger messenger;
    int answers = 0;
    engine::MethodResult last;
    auto reply = [&](engine::MethodResult r) {
        ++answers;
        last = std::move(r);
    };

    messenger.invokeMethod("none", "anything", {}, reply);
    EXPECT_EQ(answers, 0); // never inside the call
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(last.kind, engine::MethodResult::Kind::NotImplemented);

    // A handler that answers twice is heard once; one that drops its reply still answers.
    messenger.setMethodHandler("ch",
                               [](const QString& method, const QVariant&, engine::MethodReply r) {
                                   if (method == "twice") {
                                       r(engine::MethodResult::success(1));
                                       r(engine::MethodResult::success(2));
                                   }
                               });
    messenger.invokeMethod("ch", "twice", {}, reply);
    messenger.invokeMethod("ch", "dropped", {}, reply);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(answers, 3);
    EXPECT_EQ(last.kind, engine::MethodResult::Kind::Error);
}

TEST(HostMessenger, EventsReachListenersUntilCancelled) {
    host::HostMessenger messenger;
    QStringList seen;
    const int id = messenger.listen("power", [&](const QVariant& v) { seen << v.toString(); });
    EXPECT_EQ(messenger.listenerCount("power"), 1);
    messenger.sendEvent("power", "sleep");
    messenger.cancelListen(id);
    messenger.sendEvent("power", "woke_up");
    EXPECT_EQ(seen, QStringList{"sleep"});
    EXPECT_EQ(messenger.listenerCount("power"), 0);
}
