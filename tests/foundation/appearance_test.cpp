// The desktop's appearance through the portal: the colour-scheme preference that "system"
// follows (with the palette as fallback) and the accent colour behind the dynamic colours.
// A fake portal runs on a private bus daemon of the test's own.

#include "foundation/theme/appearance_portal.h"
#include "foundation/theme/dynamic_colors.h"
#include "foundation/theme/platform_brightness.h"
#include "support/test_env.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace gp;

namespace {

const QString kPortalService = "org.freedesktop.portal.Desktop";
const QString kPortalPath = "/org/freedesktop/portal/desktop";
const QString kSettings = "org.freedesktop.portal.Settings";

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
        ASSERT_TRUE(m_portalBus->registerObject(kPortalPath, &m_portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_portalBus->registerService(kPortalService));
    }

    void announce(const QString& key, const QVariant& value) {
        auto signal = QDBusMessage::createSignal(kPortalPath, kSettings, "SettingChanged");
        signal << QString("org.freedesktop.appearance") << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(m_portalBus->send(signal));
    }

    QProcess m_daemon;
    FakePortal m_portal;
    std::unique_ptr<QDBusConnection> m_portalBus, m_clientBus;
    static inline int s_count = 0;
};

} // namespace

TEST_F(PortalBus, SystemBrightnessFollowsThePortalAndItsChanges) {
    m_portal.colorScheme = 1; // prefers dark
    publishPortal();
    PlatformBrightness brightness(*m_clientBus);
    QSignalSpy changed(&brightness, &PlatformBrightness::brightnessChanged);
    test::runTask(brightness.refresh());
    EXPECT_EQ(brightness.brightness(), Brightness::dark);

    announce("color-scheme", QVariant::fromValue(2u)); // prefers light
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(brightness.brightness(), Brightness::light);

    // No preference: the palette decides (light under the test's default palette).
    announce("color-scheme", QVariant::fromValue(1u));
    ASSERT_TRUE(changed.wait(5000));
    announce("color-scheme", QVariant::fromValue(0u));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(brightness.brightness(), PlatformBrightness::paletteBrightness());
    // Another namespace's settings leave it alone.
    auto other = QDBusMessage::createSignal(kPortalPath, kSettings, "SettingChanged");
    other << QString("org.gnome.desktop.interface") << QString("color-scheme")
          << QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)));
    m_portalBus->send(other);
    EXPECT_FALSE(changed.wait(300));
}

TEST_F(PortalBus, WithoutAPortalThePaletteDecides) {
    PlatformBrightness brightness(*m_clientBus);
    test::runTask(brightness.refresh());
    EXPECT_EQ(brightness.brightness(), PlatformBrightness::paletteBrightness());

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    const QPalette before = QGuiApplication::palette();
    QSignalSpy changed(&brightness, &PlatformBrightness::brightnessChanged);
    QGuiApplication::setPalette(dark);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(brightness.brightness(), Brightness::dark);
    QGuiApplication::setPalette(before);
}

TEST_F(PortalBus, DynamicColorsComeFromTheAccentColour) {
    publishPortal();
    // No accent key: none.
    EXPECT_EQ(test::runTask(loadDynamicColors(*m_clientBus)), std::nullopt);
    // Out of range means "no accent colour".
    m_portal.accent = std::array<double, 3>{-1.0, -1.0, -1.0};
    EXPECT_EQ(test::runTask(loadDynamicColors(*m_clientBus)), std::nullopt);

    m_portal.accent = std::array<double, 3>{0.2, 0.4, 0.8};
    const auto colors = test::runTask(loadDynamicColors(*m_clientBus));
    ASSERT_TRUE(colors.has_value());
    const QColor accent = QColor::fromRgbF(0.2f, 0.4f, 0.8f);
    EXPECT_EQ(colors->scheme, ColorScheme::fromSeed(accent, Brightness::light));
}

TEST_F(PortalBus, NoPortalGivesNoDynamicColors) {
    EXPECT_EQ(test::runTask(loadDynamicColors(*m_clientBus)), std::nullopt);
}

#include "appearance_test.moc"
