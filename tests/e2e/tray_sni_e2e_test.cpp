// A whole instance whose session bus has a StatusNotifierWatcher with a host, of the test's
// own: the toolkit then offers its icon as a StatusNotifierItem instead of docking it by
// XEmbed. The watcher hears the item register; dbus-send reads the item's tool tip and its
// menu's labels the way a panel does, and activates it, which brings the hidden window up.

#include "support/lone_instance.h"
#include "support/test_env.h"
#include "support/x_server.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;

namespace {

constexpr int kWaitMs = 20000;

// The watcher side of the protocol, with a host registered: what a desktop panel offers.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    QStringList registered;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }

public slots:
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();
};

class StatusNotifier : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        for (const char* tool : {"Xvfb", "dbus-daemon", "dbus-send", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        // A bus that starts no services: an activated keyring could wait on a prompt.
        const QString config = m_config.filePath("bus.conf");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        file.close();
        m_daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address"});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, "status-notifier-watcher"));
        ASSERT_TRUE(m_bus->isConnected());
        ASSERT_TRUE(m_bus->registerObject("/StatusNotifierWatcher", &m_watcher,
                                          QDBusConnection::ExportAllContents));
        ASSERT_TRUE(m_bus->registerService("org.kde.StatusNotifierWatcher"));
        m_x = std::make_unique<test::XServer>();
        ASSERT_TRUE(m_x->isRunning());
    }

    void TearDown() override {
        m_instance.reset();
        if (m_bus)
            QDBusConnection::disconnectFromBus(m_bus->name());
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    // A call on the item's service as a panel makes it; its printed reply.
    QString send(const QString& path, const QStringList& call) {
        QProcess p;
        p.start("dbus-send", QStringList{"--bus=" + m_address, "--print-reply",
                                         "--dest=" + m_watcher.registered.value(0), path} +
                                 call);
        if (!p.waitForFinished(10000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir m_config;
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_bus;
    Watcher m_watcher;
    test::TemporaryHome m_home;
    std::unique_ptr<test::XServer> m_x;
    std::unique_ptr<test::LoneInstance> m_instance;
};

} // namespace

TEST_F(StatusNotifier, APanelReadsTheToolTipAndTheMenuAndActivatingShowsTheWindow) {
    auto env = m_home.environment();
    env.insert("DISPLAY", m_x->display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
    m_instance = std::make_unique<test::LoneInstance>(env);
    ASSERT_TRUE(m_instance->start({"-startup"}));
    ASSERT_TRUE(m_instance->waitForOutput("Server started.")) << m_instance->output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_watcher.registered.isEmpty(); }, kWaitMs));
    EXPECT_EQ(m_watcher.registered.size(), 1);
    EXPECT_FALSE(m_instance->output().contains("Failed to init tray"));

    const QStringList get{"org.freedesktop.DBus.Properties.Get",
                          "string:org.kde.StatusNotifierItem"};
    EXPECT_TRUE(send("/StatusNotifierItem", get + QStringList{"string:ToolTip"})
                    .contains("string \"Glanceport\""));
    const QString menuReply = send("/StatusNotifierItem", get + QStringList{"string:Menu"});
    const qsizetype at = menuReply.indexOf("object path \"");
    ASSERT_GE(at, 0) << menuReply.toStdString();
    const qsizetype from = at + qsizetype(qstrlen("object path \""));
    const QString menuPath = menuReply.mid(from, menuReply.indexOf('"', from) - from);
    const QString layout = send(
        menuPath, {"com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"});
    const qsizetype show = layout.indexOf("string \"Show Glanceport\"");
    const qsizetype quit = layout.indexOf("string \"Quit\"");
    EXPECT_GE(show, 0) << layout.toStdString();
    EXPECT_GT(quit, show) << layout.toStdString();

    // Activating is the left click: the hidden window comes up.
    send("/StatusNotifierItem", {"org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"});
    QByteArray found;
    EXPECT_EQ(
        m_x->run("xdotool",
                 {"search", "--sync", "--onlyvisible", "--pid",
                  QString::number(m_instance->process().processId()), "--name", "^Glanceport$"},
                 &found),
        0);
    EXPECT_FALSE(found.trimmed().isEmpty());
    EXPECT_TRUE(m_instance->stop());
}

#include "tray_sni_e2e_test.moc"
