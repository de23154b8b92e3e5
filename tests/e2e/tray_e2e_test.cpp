// A whole instance in a real tray: an X server of the test's own with openbox and trayer (an
// XEmbed tray panel), no session bus so that the toolkit docks its icon by XEmbed. The icon
// is the small window that trayer embeds; clicks come from xdotool, the window's state is read
// with xwininfo and xprop, and PNGs of the panel and of the open menu land in test-output.

#include "support/lone_instance.h"
#include "support/test_env.h"
#include "support/x_server.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// Neither a session bus nor one autolaunched through the X display.
constexpr const char* kNoSessionBus = "unix:path=/nonexistent/glanceport-test-bus";
constexpr int kWaitMs = 20000;

struct Windows {
    QString icon, main;
    QStringList others;
};

class TrayPanel : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_x = std::make_unique<test::XServer>();
        ASSERT_TRUE(m_x->isRunning());
        ASSERT_TRUE(m_x->startWindowManager());
    }

    void TearDown() override {
        m_instance.reset();
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            if (!m_trayer.waitForFinished(5000))
                m_trayer.kill();
        }
    }

    void startPanel() {
        m_trayer.setProcessEnvironment(m_x->environment());
        m_trayer.setStandardOutputFile(QProcess::nullDevice());
        m_trayer.setStandardErrorFile(QProcess::nullDevice());
        m_trayer.start("trayer",
                       {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                        "32", "--transparent", "false", "--SetDockType", "true"});
        ASSERT_TRUE(m_trayer.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree().contains("\"panel\""); }, kWaitMs));
    }

    void startInstance(const QStringList& arguments) {
        auto env = m_home.environment();
        env.insert("DISPLAY", m_x->display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
        m_instance = std::make_unique<test::LoneInstance>(env);
        ASSERT_TRUE(m_instance->start(arguments));
        ASSERT_TRUE(m_instance->waitForOutput("Server started."))
            << m_instance->output().toStdString() << m_instance->errors().toStdString();
    }

    QString tree() {
        QByteArray out;
        m_x->run("xwininfo", {"-root", "-tree"}, &out);
        return QString::fromUtf8(out);
    }

    // The app's X windows by their class: the icon is the small one trayer embeds, the main
    // window the large one, a menu anything else that is up.
    Windows windows() {
        static const QRegularExpression line(
            R"((0x[0-9a-f]+) "[^"]*": \("glanceport" "Glanceport"\)\s+(\d+)x(\d+))");
        Windows found;
        for (auto it = line.globalMatch(tree()); it.hasNext();) {
            const auto match = it.next();
            const int width = match.captured(2).toInt(), height = match.captured(3).toInt();
            if (width <= 64 && height <= 64)
                found.icon = match.captured(1);
            else if (width >= 400 && height >= 400)
                found.main = match.captured(1);
            else
                found.others << match.captured(1);
        }
        return found;
    }

    // Waits until the icon is docked and the main window exists.
    Windows dockedWindows() {
        Windows found;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                found = windows();
                return !found.icon.isEmpty() && !found.main.isEmpty();
            },
            kWaitMs))
            << tree().toStdString();
        return found;
    }

    bool isMapped(const QString& window) {
        QByteArray out;
        m_x->run("xwininfo", {"-id", window}, &out);
        return out.contains("Map State: IsViewable");
    }
    bool skipsTaskbar(const QString& window) {
        QByteArray out;
        m_x->run("xprop", {"-id", window, "_NET_WM_STATE"}, &out);
        return out.contains("_NET_WM_STATE_SKIP_TASKBAR");
    }
    bool waitForMapped(const QString& window, bool mapped) {
        return QTest::qWaitFor([&] { return isMapped(window) == mapped; }, kWaitMs);
    }

    void click(const QString& window, int button) {
        ASSERT_EQ(m_x->run("xdotool", {"mousemove", "--window", window, "8", "8", "click",
                                       QString::number(button)}),
                  0);
    }

    // The top right of the screen, where the panel and the menu are.
    void savePanel(const QString& name) {
        const QString dir = test::buildDir() + "/test-output";
        QDir().mkpath(dir);
        const QString full = dir + "/" + name + "-screen.png";
        ASSERT_EQ(m_x->run(test::binDir() + "/screencapture", {"-x", full}), 0);
        const QImage screen(full);
        ASSERT_FALSE(screen.isNull());
        const QRect corner(screen.width() - 240, 0, 240, 120);
        EXPECT_TRUE(screen.copy(corner).save(dir + "/" + name + ".png"));
        QFile::remove(full);
    }

    test::TemporaryHome m_home;
    std::unique_ptr<test::XServer> m_x;
    QProcess m_trayer;
    std::unique_ptr<test::LoneInstance> m_instance;
};

} // namespace

TEST_F(TrayPanel, LeftClicksHideAndBringBackTheWindowAndTheMenuQuits) {
    startPanel();
    startInstance({});
    const Windows docked = dockedWindows();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitForMapped(docked.main, true));
    savePanel("tray-panel");

    // The window is in front: the click hides it and takes it off the taskbar.
    click(docked.icon, 1);
    ASSERT_TRUE(waitForMapped(docked.main, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return skipsTaskbar(docked.main); }, kWaitMs));
    // Hidden: the click brings it back, into the taskbar again (also as quick as a double
    // click).
    click(docked.icon, 1);
    ASSERT_TRUE(waitForMapped(docked.main, true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !skipsTaskbar(docked.main); }, kWaitMs));

    // The right press opens the menu (once); its last entry quits.
    click(docked.icon, 3);
    QStringList menus;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            menus.clear();
            for (const QString& w : windows().others)
                if (isMapped(w))
                    menus << w;
            return !menus.isEmpty();
        },
        kWaitMs));
    EXPECT_EQ(menus.size(), 1);
    savePanel("tray-menu");
    ASSERT_EQ(m_x->run("xdotool", {"key", "Up", "Return"}), 0);
    QProcess& app = m_instance->process();
    ASSERT_TRUE(app.waitForFinished(kWaitMs)) << m_instance->output().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << m_instance->errors().toStdString();
}

TEST_F(TrayPanel, AHiddenStartDocksAndWaitsForTheFirstClick) {
    startPanel();
    startInstance({"-startup"});
    const Windows docked = dockedWindows();
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(isMapped(docked.main));
    click(docked.icon, 1);
    EXPECT_TRUE(waitForMapped(docked.main, true));
    EXPECT_TRUE(m_instance->stop());
}

TEST_F(TrayPanel, WithoutATrayHostTheInstanceWarnsAndKeepsServing) {
    startInstance({"-startup"});
    EXPECT_TRUE(m_instance->output().contains("[TrayHelper] Failed to init tray"))
        << m_instance->output().toStdString();
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", 41283);
    EXPECT_TRUE(socket.waitForConnected(5000));
    EXPECT_EQ(m_instance->process().state(), QProcess::Running);
    EXPECT_TRUE(m_instance->stop());
}
