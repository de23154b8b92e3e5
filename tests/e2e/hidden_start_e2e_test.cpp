// A whole instance started hidden, as at login, on a desktop of its own with an XEmbed tray
// panel: while it waits in the tray its process holds no OpenGL driver (the window draws
// nothing until it is first shown), and its window comes up through the tray icon and through a
// second start with its controls readable over the accessibility bus.

#include "support/accessibility_driver.h"
#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

constexpr int kWaitMs = 20000;
const ControlQuery kCaptureTab{QString(), QStringLiteral("Capture")};
const ControlQuery kDevicesTab{QString(), QStringLiteral("Devices")};

class HiddenStart : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"trayer", "xdotool", "xwininfo"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_net = std::make_unique<NamespacePair>(QStringLiteral("10.201.21.1"),
                                                QStringLiteral("10.201.21.2"));
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        m_desktop = std::make_unique<InstanceDesktop>(m_net->a());
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
        m_panel.setProcessEnvironment(m_desktop->environment());
        m_panel.setStandardOutputFile(QProcess::nullDevice());
        m_panel.setStandardErrorFile(QProcess::nullDevice());
        m_panel.start(toolPath("ip"), {"netns", "exec", m_net->a(), "trayer", "--edge", "top",
                                       "--align", "right", "--widthtype", "request", "--height",
                                       "32", "--transparent", "false", "--SetDockType", "true"});
        ASSERT_TRUE(m_panel.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree().contains("\"panel\""); }, kWaitMs));
        m_home = std::make_unique<Instance>("hidden", m_net->a());
        ASSERT_TRUE(QDir().mkpath(m_home->folder()));
        ASSERT_TRUE(m_home->writePreferences({{"version", 3}, {"welcome_completed", true}}));
    }

    void TearDown() override {
        if (HasFailure() && m_home)
            std::cerr << m_home->log().toStdString();
        m_home.reset();
        if (m_panel.state() != QProcess::NotRunning) {
            m_panel.terminate();
            if (!m_panel.waitForFinished(5000))
                m_panel.kill();
        }
    }

    QString tree() {
        QByteArray out;
        m_desktop->run("xwininfo", {"-root", "-tree"}, &out);
        return QString::fromUtf8(out);
    }

    // The app's small window that the panel embeds.
    QString trayIcon() {
        static const QRegularExpression line(
            R"((0x[0-9a-f]+) "[^"]*": \("glanceport" "Glanceport"\)\s+(\d+)x(\d+))");
        for (auto it = line.globalMatch(tree()); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(2).toInt() <= 64 && match.captured(3).toInt() <= 64)
                return match.captured(1);
        }
        return QString();
    }

    bool mainWindowShown() {
        QByteArray out;
        return m_desktop->run("xdotool", {"search", "--onlyvisible", "--name", "^Glanceport$"},
                              &out) == 0 &&
               !out.trimmed().isEmpty();
    }

    // The OpenGL driver's libraries among what the instance has mapped.
    QStringList openGlMappings() {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(m_home->process()->processId()));
        QStringList found;
        if (!maps.open(QIODevice::ReadOnly))
            return {QStringLiteral("(the maps cannot be read)")};
        for (const QByteArray& line : maps.readAll().split('\n'))
            if (line.contains("libLLVM") || line.contains("/dri/") || line.contains("libGLX_"))
                found << QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1));
        found.removeDuplicates();
        return found;
    }

    // A second start in the same home and on the same desktop, which hands over and ends.
    int secondStart() {
        QProcess second;
        auto env = m_desktop->environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", m_home->home());
        env.insert("XDG_CONFIG_HOME", m_home->home() + "/.config");
        env.insert("XDG_DATA_HOME", m_home->home() + "/.local/share");
        env.insert("XDG_CACHE_HOME", m_home->home() + "/.cache");
        env.insert("XDG_RUNTIME_DIR", m_home->home() + "/.runtime");
        second.setProcessEnvironment(env);
        second.start(toolPath("ip"), {"netns", "exec", m_net->a(), binDir() + "/glanceport"});
        if (!second.waitForFinished(kWaitMs)) {
            second.kill();
            second.waitForFinished(2000);
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<InstanceDesktop> m_desktop;
    QProcess m_panel;
    std::unique_ptr<Instance> m_home;
};

TEST_F(HiddenStart, WaitsWithoutOpenGlAndShowsThroughTheTrayAndASecondStart) {
    AccessibilityDriver screen(*m_desktop);
    ASSERT_TRUE(m_home->launchOnDesktop(*m_desktop));
    ASSERT_TRUE(m_home->waitUntilServing());
    QString icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(icon = trayIcon()).isEmpty(); }, kWaitMs))
        << tree().toStdString();
    EXPECT_FALSE(mainWindowShown());
    EXPECT_EQ(openGlMappings(), QStringList()) << "a window never shown loaded OpenGL";

    // The tray icon's click brings the window up, its home built and drawn at this first show.
    ASSERT_EQ(m_desktop->run("xdotool", {"mousemove", "--window", icon, "8", "8", "click", "1"}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindowShown(); }, kWaitMs));
    ASSERT_TRUE(m_desktop->startAccessibilityBus());
    Control capture;
    ASSERT_TRUE(screen.waitFor(kCaptureTab, &capture)) << screen.screen().toStdString();
    EXPECT_TRUE(capture.showing());
    EXPECT_TRUE(screen.waitFor(kDevicesTab));
    EXPECT_TRUE(screen.savePng("e2e-hidden-start-first-show", "Glanceport"));

    // Closed, it waits in the tray again; a second start brings it back and ends.
    ASSERT_TRUE(screen.pressKeys({"ctrl+w"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mainWindowShown(); }, kWaitMs));
    EXPECT_EQ(secondStart(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindowShown(); }, kWaitMs));
    ASSERT_TRUE(screen.waitFor(kCaptureTab, &capture)) << screen.screen().toStdString();
    EXPECT_TRUE(capture.enabled());
    EXPECT_EQ(m_home->process()->state(), QProcess::Running);
}

} // namespace
