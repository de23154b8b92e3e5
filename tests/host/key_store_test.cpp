// The real program on a session bus whose Secret Service cannot store a new key: a keyring that
// is started on demand, has no login collection yet, and has no display to ask for one on.

#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Runs glanceport twice against a private session bus in a temporary home and compares the
// certificate it serves over TLS with the fingerprint in its preferences. SetUp builds the
// environment and the bus that both runs share, and startServeAndStop makes one whole run. The
// order of the runs matters: the second must find the key file that the first one left. A failed
// handshake yields its error text, which no stored fingerprint equals, so the comparison fails and
// prints the cause.
QString servedFingerprint(int port) {
    QSslSocket socket;
    // The certificate is only hashed here, so the handshake must not end over who issued it.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted("127.0.0.1", port);
    if (!socket.waitForEncrypted(10000))
        return socket.errorString();
    // SHA-1 gives 20 bytes, so 40 lowercase hex digits, the length the test expects of the stored
    // value.
    return QString::fromLatin1(
        QCryptographicHash::hash(socket.peerCertificate().toDer(), QCryptographicHash::Sha1)
            .toHex());
}

class KeyStore : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed";
        m_env = m_home.environment();
        const QString runtime = m_home.path() + "/run";
        QDir().mkpath(runtime);
        // The XDG rules want the runtime folder open to its owner alone, mode 0700.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.insert("XDG_RUNTIME_DIR", runtime);
        // No display: the keyring's prompt to create its login collection cannot be shown.
        m_env.remove("DISPLAY");
        m_env.remove("WAYLAND_DISPLAY");
        m_address = "unix:path=" + m_home.path() + "/bus";
        // The session configuration makes the keyring activatable, as on a desktop.
        m_bus.setProcessEnvironment(m_env);
        // Services that the bus activates inherit its environment, so the temporary home and the
        // missing display must be set before this start.
        m_bus.start("dbus-daemon",
                    {"--session", "--nofork", "--print-address", "--address=" + m_address});
        ASSERT_TRUE(m_bus.waitForStarted(5000));
        // The daemon prints its address once it listens, so the first output means that clients
        // can connect.
        ASSERT_TRUE(m_bus.waitForReadyRead(5000));
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_env.insert("QT_QPA_PLATFORM", "offscreen");
        auto bus = QDBusConnection::connectToBus(m_address, "key-store-test");
        ASSERT_TRUE(bus.isConnected());
        // Listing the activatable names does not start the keyring; it only proves that the bus
        // could start it on demand.
        ASSERT_TRUE(
            bus.interface()->activatableServiceNames().value().contains("org.freedesktop.secrets"));
    }

    void TearDown() override {
        // The keyring that the bus started for the program ends with the test.
        {
            // The name gives back the connection that SetUp opened. The block drops this handle
            // before disconnectFromBus, since a connection closes only when no handle is left.
            auto bus = QDBusConnection::connectToBus(m_address, "key-store-test");
            const auto pid = bus.isConnected()
                                 ? bus.interface()->servicePid("org.freedesktop.secrets")
                                 : QDBusReply<uint>();
            // A pid of 0 would send the signal to the test's own process group.
            if (pid.isValid() && pid.value() > 0)
                ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
        }
        QDBusConnection::disconnectFromBus("key-store-test");
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    // Starts the program, waits for its server, and yields the served fingerprint; then ends it.
    QString startServeAndStop(QByteArray* out) {
        QProcess process;
        process.setProcessEnvironment(m_env);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [&] { *out += process.readAllStandardOutput(); });
        process.start(test::binDir() + "/glanceport", {"-startup"});
        if (!process.waitForStarted(5000))
            return "not started";
        // The wait also ends when the program exits, so an early failure does not cost the full
        // minute; the second check tells the two outcomes apart.
        const bool serving =
            QTest::qWaitFor(
                [&] {
                    return out->contains("Server started.") || process.state() != QProcess::Running;
                },
                60000) &&
            out->contains("Server started.");
        const QString served = serving ? servedFingerprint(41283) : QString("not serving");
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished(20000);
        // A program that SIGTERM simply killed would report CrashExit, so this shows that it
        // handled the signal.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << out->toStdString();
        return served;
    }

    QJsonObject preferences() const {
        QFile file(m_home.configDir() + "/glanceport/preferences.json");
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    // Declared first and so destroyed last: the bus socket and the runtime folder lie under this
    // path.
    test::TemporaryHome m_home;
    QProcessEnvironment m_env;
    QString m_address;
    QProcess m_bus;
};

TEST_F(KeyStore, ARefusedNewKeyGoesToTheKeyFileAndTheStartGoesOn) {
    QByteArray first;
    const QString servedFirst = startServeAndStop(&first);
    const QString stored = preferences().value("fingerprint").toString();
    EXPECT_EQ(stored.size(), 40) << first.toStdString();
    EXPECT_EQ(servedFirst, stored) << first.toStdString();
    const QString keyFile = m_home.configDir() + "/glanceport/key";
    EXPECT_TRUE(first.contains(("[WARNING] [Init] The Secret Service did not store the private "
                                "key (")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(
        ("the private key is kept in the file " + keyFile + " (readable by this user only)")
            .toUtf8()))
        << first.toStdString();

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    // The mask drops the file type but keeps the set-id and sticky bits: a regular file's 0100600
    // becomes 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(preferences().contains("key"));

    // The next start finds the key file first and serves the same identity.
    QByteArray second;
    EXPECT_EQ(startServeAndStop(&second), stored) << second.toStdString();
    // Compared with the value from the first run, so a new identity that was both served and
    // stored would still fail.
    EXPECT_EQ(preferences().value("fingerprint").toString(), stored);
    EXPECT_FALSE(second.contains("Start-up failed")) << second.toStdString();
}

} // namespace
