// The real bin/glanceport as a black box: it starts, ends with 0 on SIGTERM, prints only
// well-formed log records, names no app library, and fails clearly without one.

#include "host_messenger.h"
#include "support/lone_instance.h"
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
    test::LoneInstance instance(test::LoneInstance::defaultEnvironment(home));
    ASSERT_TRUE(instance.start());
    // Ended once the start is through: the server runs and the handler is in place.
    ASSERT_TRUE(instance.waitForOutput("Server started.")) << instance.output().toStdString();
    ASSERT_EQ(instance.process().state(), QProcess::Running) << instance.errors().toStdString();
    ASSERT_TRUE(instance.stop());
    EXPECT_EQ(instance.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(instance.process().exitCode(), 0);
    const auto out = QString::fromUtf8(instance.output());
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
    QTemporaryDir runtime;
    test::LoneInstance instance(x11Environment(home, server, runtime));
    ASSERT_TRUE(instance.start());
    // The app library's start is through; the program must still be running then.
    ASSERT_TRUE(instance.waitForOutput("Server started.")) << instance.output().toStdString();
    QProcess& process = instance.process();
    ASSERT_EQ(process.state(), QProcess::Running) << instance.errors().toStdString();
    QByteArray visible;
    server.run("xdotool",
               {"search", "--onlyvisible", "--pid", QString::number(process.processId())},
               &visible);
    EXPECT_TRUE(visible.trimmed().isEmpty()) << visible.toStdString();
    ASSERT_TRUE(instance.stop());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The host itself says nothing on its error channel.
    EXPECT_EQ(QString::fromUtf8(instance.errors()), QString());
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
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !visibleWindows(first.processId()).isEmpty(); }, 10000))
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
