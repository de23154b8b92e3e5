// The private key in a real Secret Service: a gnome-keyring-daemon on a private session bus
// that the test starts (its own program, so no other test has touched the session bus before).

#include "foundation/preferences/init_persistence.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace gp;

namespace {

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
            QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
        const QString runtime = m_home.path() + "/run";
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        const QString address = "unix:path=" + m_home.path() + "/bus";
        m_bus.start("dbus-daemon",
                    {"--session", "--nofork", "--print-address", "--address=" + address});
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
            GTEST_SKIP() << "a private session bus could not be started";
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // The daemon is ready once it owns the Secret Service name.
        QDBusServiceWatcher watcher("org.freedesktop.secrets", QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
        m_keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        m_keyring.start("gnome-keyring-daemon",
                        {"--foreground", "--components=secrets", "--unlock"});
        if (!m_keyring.waitForStarted(5000))
            GTEST_SKIP() << "gnome-keyring-daemon could not be started";
        // The password creates and unlocks the login keyring.
        m_keyring.write("test-password");
        m_keyring.closeWriteChannel();
        if (!registered.wait(10000) && !test::runTask(secretServiceAvailable()))
            GTEST_SKIP() << "gnome-keyring-daemon did not register the Secret Service: "
                         << m_keyring.readAllStandardError().toStdString();
    }

    void TearDown() override {
        for (QProcess* p : {&m_keyring, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    test::TemporaryHome m_home;
    QProcess m_bus;
    QProcess m_keyring;
};

TEST_F(Keyring, HoldsTheKeyAnswersNotFoundAsAbsentAndRemovesIt) {
    auto store = makeSecretServiceStore();
    EXPECT_TRUE(store->answersAbsence());
    EXPECT_EQ(test::runTask(store->readKey()), std::nullopt);

    // A first start keeps the new key in the keyring, not in a file; the next start reads it.
    auto first = test::runTask(initPersistence());
    EXPECT_FALSE(QFileInfo::exists(defaultKeyFilePath()));
    ASSERT_TRUE(first->getPrivateKey().has_value());
    EXPECT_EQ(test::runTask(store->readKey()), first->getPrivateKey());
    auto second = test::runTask(initPersistence());
    EXPECT_EQ(second->getFingerprint(), first->getFingerprint());
    EXPECT_EQ(second->getPrivateKey(), first->getPrivateKey());

    // The reset removes it (one process per bus: the session bus connection is kept, so this
    // goes here rather than in a test of its own). A second removal is no fault.
    test::runTask(second->credentials().removeKey());
    EXPECT_EQ(test::runTask(store->readKey()), std::nullopt);
    test::runTask(store->removeKey());
}

} // namespace
