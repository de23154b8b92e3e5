// Whole instances of the real program on one profile: two starts at once make one instance
// with one identity and one window; a second start shows the running window even when that
// instance has no server, and ends soon with a clear line beside one that does not answer; a
// torn identity is repaired before it is served.

#include "foundation/identity/security_context.h"
#include "support/test_env.h"
#include "support/x_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

using namespace gp;

namespace {

constexpr int kPort = 41283;

// One run of the program, with its output gathered as it comes.
class Instance {
public:
    Instance(const QProcessEnvironment& env, const QStringList& arguments) {
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_process.readAllStandardOutput(); });
        m_process.start(test::binDir() + "/glanceport", arguments);
    }
    ~Instance() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool serving() const { return m_out.contains("Server started."); }
    bool waitForOutput(const QByteArray& text, int timeoutMs) {
        return QTest::qWaitFor([&] { return m_out.contains(text) || !running(); }, timeoutMs) &&
               m_out.contains(text);
    }
    // Waits for the end; false when the process did not end within `timeoutMs`.
    bool waitForEnd(int timeoutMs) {
        return QTest::qWaitFor([&] { return !running(); }, timeoutMs);
    }
    qint64 pid() const { return m_process.processId(); }
    const QByteArray& out() const { return m_out; }
    int exitCode() const { return m_process.exitCode(); }
    // SIGTERM, then the exit code (-1 when it did not end).
    int stop() {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(20000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

QJsonObject preferences(const test::TemporaryHome& home) {
    QFile file(home.configDir() + "/glanceport/preferences.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The SHA-1 of the certificate that the server on the port presents.
QString servedFingerprint() {
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted("127.0.0.1", kPort);
    if (!socket.waitForEncrypted(10000))
        return socket.errorString();
    return QString::fromLatin1(
        QCryptographicHash::hash(socket.peerCertificate().toDer(), QCryptographicHash::Sha1)
            .toHex());
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A profile that an earlier start left: an identity of its own with its key in the key file.
void writeProfile(const test::TemporaryHome& home, const QString& certificate,
                  const QString& fingerprint, const QString& privateKey) {
    writeFile(home.configDir() + "/glanceport/preferences.json",
              QStringLiteral(R"({"version": 3, "alias": "Desk", "welcome_completed": true, )"
                             R"("cert": "%1", "fingerprint": "%2"})")
                  .arg(certificate, fingerprint)
                  .toLatin1());
    writeFile(home.configDir() + "/glanceport/key", privateKey.toLatin1());
}

const StoredSecurityContext& identity() {
    static const StoredSecurityContext context = generateSecurityContext();
    return context;
}

class SingleInstance : public ::testing::TestWithParam<bool> {};

TEST_P(SingleInstance, TwoStartsAtOnceMakeOneInstanceOneIdentityAndOneWindow) {
    GP_REQUIRE_PRIVATE_NETWORK();
    const bool existingProfile = GetParam();
    test::XServer server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.startWindowManager());
    const auto visibleWindows = [&](qint64 pid) {
        QByteArray out;
        server.run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}, &out);
        return out.split('\n').count() - 1;
    };

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        test::TemporaryHome home;
        if (existingProfile)
            writeProfile(home, identity().certificate, identity().certificateHash,
                         identity().privateKey);
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto env = home.environment();
        env.insert("DISPLAY", server.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env.insert("XDG_RUNTIME_DIR", runtime.path());

        Instance first(env, {});
        Instance second(env, {});
        // One serves; the other hands over to it and ends.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (first.serving() && !second.running()) ||
                       (second.serving() && !first.running());
            },
            60000))
            << first.out().toStdString() << "\n---\n"
            << second.out().toStdString();
        Instance& survivor = first.serving() ? first : second;
        Instance& ended = first.serving() ? second : first;
        EXPECT_EQ(ended.exitCode(), 0)
            << ended.out().toStdString() << "\n--- the instance that serves:\n"
            << survivor.out().toStdString();
        EXPECT_FALSE(ended.out().contains("Server started.")) << ended.out().toStdString();
        EXPECT_FALSE(survivor.out().contains("Cannot listen")) << survivor.out().toStdString();

        const QJsonObject prefs = preferences(home);
        const QString stored = prefs.value("fingerprint").toString();
        EXPECT_EQ(stored.size(), 40);
        EXPECT_EQ(servedFingerprint(), stored);
        if (existingProfile) {
            EXPECT_EQ(stored, identity().certificateHash);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindows(survivor.pid()) == 1; }, 10000));
        EXPECT_EQ(visibleWindows(survivor.pid()), 1);
        EXPECT_EQ(survivor.stop(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SingleInstance, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Existing" : "Fresh"; });

TEST(SingleInstance, AKilledInstanceLeavesNoLockThatHoldsUpTheNextStart) {
    GP_REQUIRE_PRIVATE_NETWORK();
    test::TemporaryHome home;
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QString fingerprint;
    {
        Instance killed(env, {"-startup"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return killed.serving() || !killed.running(); }, 60000));
        ASSERT_TRUE(killed.serving()) << killed.out().toStdString();
        fingerprint = servedFingerprint();
        ::kill(static_cast<pid_t>(killed.pid()), SIGKILL);
    }
    ASSERT_TRUE(QFile::exists(home.configDir() + "/glanceport/instance.lock"));

    // The lock names a process that is gone: the next start takes it over at once.
    Instance next(env, {"-startup"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.serving() || !next.running(); }, 60000));
    ASSERT_TRUE(next.serving()) << next.out().toStdString();
    EXPECT_FALSE(next.out().contains("Another instance")) << next.out().toStdString();
    EXPECT_EQ(servedFingerprint(), fingerprint);
    EXPECT_EQ(next.stop(), 0);
}

// A profile of its own on an X display with a window manager, for a running instance and the
// starts beside it.
class SecondStart : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(m_x.isRunning());
        ASSERT_TRUE(m_x.startWindowManager());
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = m_home.environment();
        m_env.insert("DISPLAY", m_x.display());
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        m_env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    }
    int visibleWindows(qint64 pid) {
        QByteArray out;
        m_x.run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}, &out);
        return out.split('\n').count() - 1;
    }

    test::XServer m_x;
    test::TemporaryHome m_home;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_env;
};

TEST_F(SecondStart, ShowsTheWindowOfAnInstanceWhosePortAnotherProgramHolds) {
    // Another program on the port: it accepts and never answers.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, kPort)) << holder.errorString().toStdString();
    Instance first(m_env, {"-startup"});
    ASSERT_TRUE(first.waitForOutput("Server start failed", 60000)) << first.out().toStdString();
    EXPECT_EQ(visibleWindows(first.pid()), 0);

    QElapsedTimer took;
    took.start();
    Instance second(m_env, {});
    ASSERT_TRUE(second.waitForEnd(10000)) << second.out().toStdString();
    // The second process's own start counts too: within the 5 s that a start beside a holder
    // that does not answer is given (3.9 s seen under the sanitizers on a loaded machine).
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_EQ(second.exitCode(), 0) << second.out().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindows(first.pid()) == 1; }, 10000));
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.stop(), 0);
}

TEST_F(SecondStart, BesideAStoppedInstanceEndsSoonWithAClearLine) {
    Instance first(m_env, {"-startup"});
    ASSERT_TRUE(first.waitForOutput("Server started.", 60000)) << first.out().toStdString();
    ::kill(static_cast<pid_t>(first.pid()), SIGSTOP);

    QElapsedTimer took;
    took.start();
    Instance second(m_env, {});
    const bool ended = second.waitForEnd(10000);
    const qint64 elapsed = took.elapsed();
    ::kill(static_cast<pid_t>(first.pid()), SIGCONT);
    ASSERT_TRUE(ended) << second.out().toStdString();
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(second.exitCode(), 1);
    const QByteArray line = "Glanceport is already running but does not answer (pid " +
                            QByteArray::number(first.pid()) + ")";
    EXPECT_EQ(second.out().count(line), 1) << second.out().toStdString();
    EXPECT_FALSE(second.out().contains("Server started.")) << second.out().toStdString();
    EXPECT_EQ(first.stop(), 0);
}

// A certificate with a fingerprint of another one, or of another key than the stored one.
class TornIdentityStart : public ::testing::TestWithParam<bool> {};

TEST_P(TornIdentityStart, IsRepairedAndTheServedCertificateMatchesTheStoredFingerprint) {
    GP_REQUIRE_PRIVATE_NETWORK();
    const bool certificateOfAnotherKey = GetParam();
    const StoredSecurityContext other = generateSecurityContext();
    test::TemporaryHome home;
    if (certificateOfAnotherKey)
        writeProfile(home, other.certificate, other.certificateHash, identity().privateKey);
    else
        writeProfile(home, identity().certificate, other.certificateHash, identity().privateKey);
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");

    Instance instance(env, {"-startup"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return instance.serving() || !instance.running(); }, 60000));
    ASSERT_TRUE(instance.serving()) << instance.out().toStdString();
    const QString stored = preferences(home).value("fingerprint").toString();
    EXPECT_NE(stored, other.certificateHash);
    EXPECT_EQ(servedFingerprint(), stored);
    if (!certificateOfAnotherKey) {
        EXPECT_EQ(stored, identity().certificateHash);
    }
    EXPECT_TRUE(instance.out().contains("[WARNING] [Init]")) << instance.out().toStdString();
    EXPECT_EQ(instance.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Torn, TornIdentityStart, ::testing::Values(false, true),
                         [](const auto& test) {
                             return test.param ? "CertificateOfAnotherKey" : "StaleFingerprint";
                         });

} // namespace
