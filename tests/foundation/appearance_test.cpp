// The desktop's appearance through the portal: the colour-scheme preference that "system"
// follows (with the palette as fallback) and the accent colour behind the dynamic colours.
// A fake portal runs on a private bus daemon of the test's own.

#include "foundation/theme/appearance_portal.h"
#include "foundation/theme/dynamic_colors.h"
#include "foundation/theme/platform_brightness.h"
#include "support/fake_portal.h"
#include "support/test_env.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace gp;
using test::kPortalPath;
using test::kSettings;
using test::PortalBus;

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

TEST_F(PortalBus, TheSystemAccentFollowsTheAccentColoursThePortalAnnounces) {
    publishPortal();
    SystemAccent accent(*m_clientBus);
    QSignalSpy changed(&accent, &SystemAccent::colorsChanged);
    const auto triple = [](double r, double g, double b) {
        QDBusArgument value;
        value.beginStructure();
        value << r << g << b;
        value.endStructure();
        return QVariant::fromValue(value);
    };
    announce("accent-color", triple(0.2, 0.4, 0.8));
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_TRUE(accent.colors().has_value());
    EXPECT_EQ(accent.colors()->scheme,
              ColorScheme::fromSeed(QColor::fromRgbF(0.2f, 0.4f, 0.8f), Brightness::light));
    // The desktop drops its accent colour: none.
    announce("accent-color", triple(-1, -1, -1));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(accent.colors(), std::nullopt);
    // Another key, or a value that is no colour, changes nothing.
    announce("color-scheme", QVariant::fromValue(1u));
    announce("accent-color", QVariant::fromValue(QString("blue")));
    EXPECT_FALSE(changed.wait(300));
}

TEST_F(PortalBus, NoPortalGivesNoDynamicColors) {
    EXPECT_EQ(test::runTask(loadDynamicColors(*m_clientBus)), std::nullopt);
}

