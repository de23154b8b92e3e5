// The main window under X11: started plainly it is mapped and titled "Glanceport"; started
// with "-startup" or "/startup" it stays unmapped while the tasks waiting for the first frame
// still run.

#include "composition/app_context.h"
#include "composition/bootstrap.h"
#include "screens/root/app_root.h"
#include "screens/root/first_frame.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

using namespace gp;

namespace {
bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// No session bus for these starts (and none autolaunched through the X display): the window
// is what is tested here, and the credential store then keeps to its key file.
constexpr const char* kNoSessionBus = "unix:path=/nonexistent/glanceport-test-bus";
} // namespace

TEST(MainWindowX11, APlainStartMapsTheTitledWindow) {
    GP_REQUIRE_PRIVATE_NETWORK();
    if (!onX11())
        GTEST_SKIP() << "needs an X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    test::TemporaryHome home;
    QProcess app;
    auto env = home.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
    app.setProcessEnvironment(env);
    app.start(test::binDir() + "/glanceport", {});
    ASSERT_TRUE(app.waitForStarted(5000));

    // Waits until a viewable window of that process carries the title.
    QProcess search;
    search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                             QString::number(app.processId()), "--name", "^Glanceport$"});
    const bool found = search.waitForFinished(20000) && search.exitCode() == 0;
    if (search.state() != QProcess::NotRunning)
        search.kill();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    app.waitForFinished(10000);
    EXPECT_TRUE(found) << app.readAllStandardError().toStdString();
}

class HiddenStart : public ::testing::TestWithParam<const char*> {};

TEST_P(HiddenStart, LeavesTheWindowUnmappedAndStillReachesTheFirstFrame) {
    GP_REQUIRE_PRIVATE_NETWORK();
    if (!onX11())
        GTEST_SKIP() << "needs an X display";
    qputenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
    test::TemporaryHome home;
    QQuickWindow window;
    appContext().window = &window;
    const QStringList arguments{GetParam()};
    auto container = test::runTask(bootstrap(arguments));
    ASSERT_NE(container, nullptr);

    FirstFrame frame;
    bool ran = false;
    frame.onFirstFrame([&] { ran = true; });
    auto* root = new AppRoot(&window, createRootViewModel(*container), frame);
    root->start();
    test::runTask(frame.wait());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isExposed());
    EXPECT_EQ(window.title(), "Glanceport");
    appContext().window = nullptr;
}

INSTANTIATE_TEST_SUITE_P(MainWindowX11, HiddenStart, ::testing::Values("-startup", "/startup"),
                         [](const auto& test) {
                             return std::string(test.param[0] == '-' ? "dash" : "slash");
                         });
