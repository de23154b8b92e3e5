// The title bar's brightness under X11: the window's _GTK_THEME_VARIANT, as another X client
// (xprop) reads it, follows the theme, and under the "system" theme mode the desktop portal.

#include "foundation/theme/platform_brightness.h"
#include "foundation/window/window_brightness.h"
#include "platform/linux/x11_taskbar.h"
#include "support/fake_portal.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace gp;

namespace {

class TitleBar : public test::PortalBus {
protected:
    void SetUp() override {
        const auto* x11 = QGuiApplication::platformName() == "xcb"
                              ? qApp->nativeInterface<QNativeInterface::QX11Application>()
                              : nullptr;
        if (!x11 || !x11->connection())
            GTEST_SKIP() << "needs the xcb platform (GP_TEST_USE_X11)";
        if (QStandardPaths::findExecutable("xprop").isEmpty())
            GTEST_SKIP() << "xprop is not installed";
        m_connection = x11->connection();
        test::PortalBus::SetUp();
    }

    // The property as xprop prints it, once the X server has what this process sent.
    QString variant() {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::number(m_quick.winId()), "_GTK_THEME_VARIANT"});
        if (!xprop.waitForFinished(10000))
            return "xprop did not finish";
        return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    }

    xcb_connection_t* m_connection = nullptr;
    QQuickWindow m_quick;
    host::X11Taskbar m_taskbar;
    QuickMainWindow m_window{&m_quick, &m_taskbar};
};

const QString kDark = R"(_GTK_THEME_VARIANT(UTF8_STRING) = "dark")";
const QString kLight = R"(_GTK_THEME_VARIANT(UTF8_STRING) = "light")";

} // namespace

TEST_F(TitleBar, FollowsTheThemeAndUnderSystemTheDesktopPortal) {
    applyBrightness(m_window, Brightness::light);
    EXPECT_EQ(variant(), kLight);
    applyBrightness(m_window, Brightness::dark);
    EXPECT_EQ(variant(), kDark);

    m_portal.colorScheme = 2; // prefers light
    publishPortal();
    PlatformBrightness desktop(*m_clientBus);
    test::runTask(desktop.refresh());
    ThemeMode mode = ThemeMode::system;
    QObject::connect(&desktop, &PlatformBrightness::brightnessChanged, &desktop,
                     [&] { onPlatformBrightnessChanged(m_window, mode, desktop); });
    applyPlatformBrightness(m_window, desktop);
    EXPECT_EQ(variant(), kLight);

    QSignalSpy changed(&desktop, &PlatformBrightness::brightnessChanged);
    announce("color-scheme", QVariant::fromValue(1u)); // prefers dark
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(variant(), kDark);

    // A theme of its own: the desktop's changes leave the title bar alone.
    mode = ThemeMode::dark;
    announce("color-scheme", QVariant::fromValue(2u));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(variant(), kDark);
}
