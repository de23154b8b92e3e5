#pragma once
// The desktop portal's appearance settings, faked on a bus daemon of the test's own: a fixture
// with the fake portal on one connection and the code under test on another.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>

#include <array>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace gp::test {

inline const QString kPortalService = "org.freedesktop.portal.Desktop";
inline const QString kPortalPath = "/org/freedesktop/portal/desktop";
inline const QString kSettings = "org.freedesktop.portal.Settings";

// Answers Read for the appearance keys it holds, as the real portal does (the value wrapped
// in two variants); any other key gets the portal's not-found error.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::optional<uint> colorScheme;
    std::optional<std::array<double, 3>> accent;

public slots:
    QDBusVariant Read(const QString& ns, const QString& key) {
        QVariant value;
        if (ns == "org.freedesktop.appearance" && key == "color-scheme" && colorScheme) {
            value = QVariant::fromValue(*colorScheme);
        } else if (ns == "org.freedesktop.appearance" && key == "accent-color" && accent) {
            QDBusArgument triple;
            triple.beginStructure();
            triple << (*accent)[0] << (*accent)[1] << (*accent)[2];
            triple.endStructure();
            value = QVariant::fromValue(triple);
        } else {
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }
};

// A bus daemon for this test alone, with the fake portal on one connection and the code under
// test on another.
class PortalBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, "portal-" + QString::number(++s_count)));
        m_clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, "client-" + QString::number(s_count)));
        ASSERT_TRUE(m_portalBus->isConnected());
        ASSERT_TRUE(m_clientBus->isConnected());
    }

    void TearDown() override {
        if (m_portalBus)
            QDBusConnection::disconnectFromBus(m_portalBus->name());
        if (m_clientBus)
            QDBusConnection::disconnectFromBus(m_clientBus->name());
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    void publishPortal() {
        ASSERT_TRUE(
            m_portalBus->registerObject(kPortalPath, &m_portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_portalBus->registerService(kPortalService));
    }

    void announce(const QString& key, const QVariant& value) {
        auto signal = QDBusMessage::createSignal(kPortalPath, kSettings, "SettingChanged");
        signal << QString("org.freedesktop.appearance") << key
               << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(m_portalBus->send(signal));
    }

    QProcess m_daemon;
    FakePortal m_portal;
    std::unique_ptr<QDBusConnection> m_portalBus, m_clientBus;
    static inline int s_count = 0;
};

} // namespace gp::test
