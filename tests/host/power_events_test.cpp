// Sleep, wake and quit: logind's announcements on a private system bus with a fake logind,
// and the quit request with and without a subscribed handler.

#include "host_messenger.h"
#include "power_events.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace gp;

namespace {

// A dbus-daemon of the test's own, reached through a socket path.
class PrivateBus {
public:
    PrivateBus() {
        m_address = "unix:path=" + m_dir.path() + "/system-bus";
        m_daemon.start("dbus-daemon",
                       {"--session", "--nofork", "--print-address=1", "--address=" + m_address});
        QSignalSpy ready(&m_daemon, &QProcess::readyReadStandardOutput);
        if (m_daemon.waitForStarted(5000) && ready.wait(10000))
            m_running = true;
    }
    ~PrivateBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    bool isRunning() const { return m_running; }
    QString address() const { return m_address; }
    QDBusConnection connect(const QString& name) {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
    bool m_running = false;
};

QDBusMessage announcement(const QString& name, bool start) {
    auto m = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                        name);
    m << start;
    return m;
}

// Waits until the bus has routed what `connection` sent so far.
void roundTrip(QDBusConnection& connection) {
    connection.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId"));
}

// logind's Inhibit as far as the delay lock goes: each call hands out the write end of a pipe
// and keeps the read end, so the test sees when the holder lets go (the read end then reads
// end-of-file).
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override {
        for (int fd : readEnds)
            ::close(fd);
    }
    QStringList requests;
    QList<int> readEnds;

    // Whether the holder of lock `index` still holds it.
    bool held(int index) const {
        char byte;
        return ::read(readEnds.value(index, -1), &byte, 1) < 0 && errno == EAGAIN;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        Q_UNUSED(who);
        Q_UNUSED(why);
        requests << what + "/" + mode;
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            return {};
        readEnds << fds[0];
        QDBusUnixFileDescriptor handed(fds[1]); // a copy of its own
        ::close(fds[1]);
        return handed;
    }
};

} // namespace

TEST(PowerEvents, HoldsADelayLockUntilShortlyAfterSleepAndTakesANewOneOnWake) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection logindBus = bus.connect("fake-logind-lock");
    ASSERT_TRUE(logindBus.registerService("org.freedesktop.login1"));
    FakeLogind logind;
    ASSERT_TRUE(logindBus.registerObject("/org/freedesktop/login1", &logind,
                                         QDBusConnection::ExportAllSlots));

    host::HostMessenger messenger;
    host::PowerEvents power(messenger, [](int) {});
    QStringList events;
    messenger.listen(engine::kPowerEventChannel,
                     [&](const QVariant& e) { events << e.toString(); });
    ASSERT_TRUE(power.watchLogind(bus.connect("app-system-bus-lock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return power.holdsSleepLock(); }, 10000));
    EXPECT_EQ(logind.requests, QStringList{"sleep:shutdown/delay"});
    EXPECT_TRUE(logind.held(0));

    QElapsedTimer sinceSleep;
    logindBus.send(announcement("PrepareForSleep", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));
    sinceSleep.start();
    EXPECT_EQ(events, QStringList{"sleep"});
    // Kept while the app tells its peers, then let go within the bound.
    EXPECT_TRUE(logind.held(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logind.held(0); }, 5000));
    EXPECT_GE(sinceSleep.elapsed(), 400);

    logindBus.send(announcement("PrepareForSleep", false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return power.holdsSleepLock(); }, 10000));
    EXPECT_EQ(events, (QStringList{"sleep", "woke_up"}));
    EXPECT_EQ(logind.requests.size(), 2);
    EXPECT_TRUE(logind.held(1));
}

TEST(PowerEvents, LogindAnnouncementsBecomeEvents) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection logind = bus.connect("fake-logind");
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    QDBusConnection impostor = bus.connect("impostor");

    host::HostMessenger messenger;
    QList<int> exits;
    host::PowerEvents power(messenger, [&](int code) { exits << code; });
    ASSERT_TRUE(power.watchLogind(bus.connect("app-system-bus")));
    QStringList events;
    messenger.listen(engine::kPowerEventChannel,
                     [&](const QVariant& e) { events << e.toString(); });

    // Only logind is heard: the same signal from anyone else is ignored.
    impostor.send(announcement("PrepareForSleep", false));
    roundTrip(impostor);
    logind.send(announcement("PrepareForSleep", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));
    logind.send(announcement("PrepareForSleep", false));
    logind.send(announcement("PrepareForShutdown", false)); // a cancelled shutdown: nothing
    logind.send(announcement("PrepareForShutdown", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, 10000));
    EXPECT_EQ(events, (QStringList{"sleep", "woke_up", "terminate_app"}));
    EXPECT_TRUE(exits.isEmpty());
}

TEST(PowerEvents, QuitWithoutAHandlerEndsTheProcessWithZero) {
    host::HostMessenger messenger;
    QList<int> exits;
    host::PowerEvents power(messenger, [&](int code) { exits << code; });
    power.requestTerminate();
    EXPECT_EQ(exits, QList<int>{0});

    QStringList events;
    const int id = messenger.listen(engine::kPowerEventChannel,
                                    [&](const QVariant& e) { events << e.toString(); });
    power.requestTerminate();
    EXPECT_EQ(events, QStringList{"terminate_app"});
    EXPECT_EQ(exits, QList<int>{0}); // the handler decides now
    messenger.cancelListen(id);
    EXPECT_FALSE(
        power.watchLogind(QDBusConnection::connectToBus("unix:path=/nonexistent", "none")));
}

TEST(PowerEvents, ShutdownAnnouncementEndsTheHostProgram) {
    GP_REQUIRE_PRIVATE_NETWORK();
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection logind = bus.connect("fake-logind-2");
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    test::TemporaryHome home;
    QProcess process;
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    process.setProcessEnvironment(env);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(test::binDir() + "/glanceport", {"-startup"});
    ASSERT_TRUE(process.waitForStarted(5000));
    // The program subscribes some time after it started; announce until it has heard one.
    for (int i = 0; i < 50 && finished.isEmpty(); ++i) {
        logind.send(announcement("PrepareForShutdown", true));
        finished.wait(200);
    }
    ASSERT_FALSE(finished.isEmpty()) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

#include "power_events_test.moc"
