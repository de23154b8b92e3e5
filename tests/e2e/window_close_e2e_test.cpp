// The whole program's main window under a window manager and a tray panel, in a network
// namespace of the test's own: a moved and resized window is remembered and comes back at the
// same place after a restart; its close button (and Control+W) hides it to the tray while the
// server goes on serving; with close-to-tray off, or without a tray host to come back from,
// closing ends the process with 0; a logout through the session manager ends it too, shown or
// hidden, never hiding it to the tray. A listener
// in the other namespace of a veth pair hears the exit announcement when the instance ends by
// SIGTERM, when its window is closed and when the session ends.

#include "support/e2e_instances.h"
#include "support/fake_session_manager.h"
#include "support/multicast_group.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/x_server.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

using namespace gp;
using namespace gp::test;

namespace {

const QString kAddressA = QStringLiteral("10.201.14.1");
const QString kAddressB = QStringLiteral("10.201.14.2");
const QString kStoredText = R"({"x":100.0,"y":80.0,"width":1000.0,"height":700.0})";

// A socket in the namespace it was made in, joined to the announcement group on one address.
class GroupListener {
public:
    explicit GroupListener(const QString& interfaceAddress) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        m_ready = test::joinAnnouncementGroup(m_fd, 41283, interfaceAddress);
    }
    ~GroupListener() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isReady() const { return m_ready; }
    // Whether a datagram whose third field is "exit" has come since the last call.
    bool heardExit() {
        bool exit = false;
        char buffer[512];
        ssize_t size;
        while ((size = ::recv(m_fd, buffer, sizeof buffer, 0)) >= 0)
            exit = exit || QString::fromUtf8(buffer, int(size)).section('|', 2, 2) == "exit";
        return exit;
    }

private:
    int m_fd = -1;
    bool m_ready = false;
};

class WindowCloseE2E : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(kAddressA, kAddressB);
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        for (const char* tool : {"openbox", "trayer", "xdotool", "wmctrl"})
            if (toolPath(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        {
            InNamespace b(m_net->b());
            m_listener = std::make_unique<GroupListener>(kAddressB);
        }
        // The X server listens in A's namespace only, where the instance and the X clients
        // of the test run.
        m_inA = std::make_unique<InNamespace>(m_net->a());
        ASSERT_TRUE(m_inA->entered());
        m_x = std::make_unique<XServer>(QStringList{"1280x800x24"});
        ASSERT_TRUE(m_x->isRunning());
        ASSERT_TRUE(m_x->startWindowManager());
        ASSERT_TRUE(m_listener->isReady());
        // No system bus for the instance: it must not take a sleep lock from this machine's
        // logind.
        m_systemBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/glanceport-test-system-bus");
        m_app = std::make_unique<Instance>("A", m_net->a(), "glanceport", QStringList{});
    }
    void TearDown() override {
        if (m_app)
            m_app->stop();
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            if (!m_trayer.waitForFinished(5000))
                m_trayer.kill();
        }
        if (m_systemBus.isEmpty())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus);
    }

    // A tray panel, so the close goes to the tray (without one the close exits).
    void startTrayPanel() {
        m_trayer.setProcessEnvironment(m_x->environment());
        m_trayer.setStandardOutputFile(QProcess::nullDevice());
        m_trayer.setStandardErrorFile(QProcess::nullDevice());
        m_trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                                  "--SetDockType", "true"});
        ASSERT_TRUE(m_trayer.waitForStarted(5000));
        ASSERT_EQ(m_x->run("xdotool", {"search", "--sync", "--onlyvisible", "--class", "trayer"}),
                  0);
    }

    // Starts the shown instance and waits for its mapped window.
    void startShown() {
        ASSERT_TRUE(m_app->start(m_x->display())) << m_app->output().toStdString();
        m_window = visibleWindow(20000);
        ASSERT_FALSE(m_window.isEmpty()) << m_app->output().toStdString();
    }

    // The program's viewable windows titled "Glanceport" (the tray icon is one of them).
    QStringList visibleWindows() {
        QByteArray out;
        if (m_x->run("xdotool",
                     {"search", "--onlyvisible", "--pid",
                      QString::number(m_app->process()->processId()), "--name", "^Glanceport$"},
                     &out) != 0)
            return {};
        return QString::fromLatin1(out.trimmed()).split('\n', Qt::SkipEmptyParts);
    }
    // The viewable main window (never narrower than 400 pixels, unlike the tray icon); empty
    // when none comes in time.
    QString visibleWindow(int timeoutMs) {
        QString found;
        waitUntil(
            [&] {
                for (const QString& id : visibleWindows()) {
                    QByteArray out;
                    m_x->run("xdotool", {"getwindowgeometry", "--shell", id}, &out);
                    const int width = out.mid(out.indexOf("WIDTH=") + 6).split('\n')[0].toInt();
                    if (width >= 400)
                        found = id;
                }
                return !found.isEmpty();
            },
            timeoutMs, {m_app->process()});
        return found;
    }
    bool unmapped() {
        return waitUntil([&] { return !visibleWindows().contains(m_window); }, 10000,
                         {m_app->process()});
    }
    // The client area's place and size as the X server has them.
    QString geometry() {
        QByteArray out;
        m_x->run("xdotool", {"getwindowgeometry", "--shell", m_window}, &out);
        QStringList wanted;
        for (const QByteArray& line : out.split('\n'))
            if (!line.startsWith("WINDOW") && !line.startsWith("SCREEN") && !line.isEmpty())
                wanted << QString::fromLatin1(line);
        return wanted.join(' ');
    }
    bool storedDimensionsAre(const QString& text) {
        return waitUntil(
            [&] { return m_app->preferences().value("window_dimensions").toString() == text; },
            10000, {m_app->process()});
    }
    bool serving() {
        const auto result =
            runTool("ip", {"netns", "exec", m_net->a(), toolPath("curl"), "-k", "-sS", "--noproxy",
                           "*", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}",
                           "https://127.0.0.1:41283/corvane/remote/info"});
        return result.output == "200";
    }
    bool heardExit() {
        return waitUntil([&] { return m_listener->heardExit(); }, 10000, {m_app->process()});
    }
    bool endedWithZero() {
        m_app->process()->waitForFinished(10000);
        return m_app->process()->state() == QProcess::NotRunning &&
               m_app->process()->exitStatus() == QProcess::NormalExit &&
               m_app->process()->exitCode() == 0;
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<GroupListener> m_listener;
    std::unique_ptr<InNamespace> m_inA;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<Instance> m_app;
    QString m_window;
    QByteArray m_systemBus;
    QProcess m_trayer;
};

} // namespace

TEST_F(WindowCloseE2E, TheClosedWindowKeepsServingAndComesBackWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(startTrayPanel());
    ASSERT_NO_FATAL_FAILURE(startShown());
    ASSERT_EQ(m_x->run("xdotool", {"windowsize", "--sync", m_window, "1000", "700"}), 0);
    ASSERT_EQ(m_x->run("xdotool", {"windowmove", "--sync", m_window, "100", "80"}), 0);
    ASSERT_TRUE(storedDimensionsAre(kStoredText))
        << m_app->preferences().value("window_dimensions").toString().toStdString();
    // xdotool counts the frame into the place, so only the size is compared outright.
    const QString placed = geometry();
    EXPECT_TRUE(placed.endsWith("WIDTH=1000 HEIGHT=700")) << placed.toStdString();

    // The close button through the window manager: hidden, still serving, the place stored.
    ASSERT_EQ(m_x->run("wmctrl", {"-i", "-c", m_window}), 0);
    EXPECT_TRUE(unmapped());
    EXPECT_TRUE(serving());
    EXPECT_EQ(m_app->preferences().value("window_dimensions").toString(), kStoredText);

    // SIGTERM: the peers hear the exit; the next start opens at the same place and size.
    m_listener->heardExit();
    m_app->stop();
    EXPECT_TRUE(heardExit());
    ASSERT_NO_FATAL_FAILURE(startShown());
    EXPECT_EQ(geometry(), placed);

    // Control+W is the close button.
    ASSERT_EQ(m_x->run("xdotool", {"windowactivate", "--sync", m_window}), 0);
    ASSERT_EQ(m_x->run("xdotool", {"key", "--clearmodifiers", "ctrl+w"}), 0);
    EXPECT_TRUE(unmapped());
    EXPECT_TRUE(serving());
    EXPECT_EQ(m_app->process()->state(), QProcess::Running);
}

TEST_F(WindowCloseE2E, WithCloseToTrayOffClosingEndsTheProcessWithZero) {
    // A first start makes the store; then close-to-tray goes off.
    ASSERT_TRUE(m_app->start(m_x->display())) << m_app->output().toStdString();
    m_app->stop();
    QJsonObject prefs = m_app->preferences();
    prefs.insert("close_to_tray", false);
    ASSERT_TRUE(m_app->writePreferences(prefs));

    ASSERT_NO_FATAL_FAILURE(startShown());
    m_listener->heardExit();
    ASSERT_EQ(m_x->run("wmctrl", {"-i", "-c", m_window}), 0);
    EXPECT_TRUE(endedWithZero()) << m_app->output().toStdString();
    EXPECT_TRUE(heardExit());
}

TEST_F(WindowCloseE2E, WithoutATrayHostClosingEndsTheProcessWithZero) {
    // Close-to-tray is on (the default), but no panel hosts the icon.
    ASSERT_NO_FATAL_FAILURE(startShown());
    m_listener->heardExit();
    ASSERT_EQ(m_x->run("wmctrl", {"-i", "-c", m_window}), 0);
    EXPECT_TRUE(endedWithZero()) << m_app->output().toStdString();
    EXPECT_TRUE(heardExit());
}

TEST_F(WindowCloseE2E, TheSessionsEndEndsTheAppWithTheExitAnnouncementShownOrHidden) {
    // With a tray to hide to, which the session's end must not use.
    ASSERT_NO_FATAL_FAILURE(startTrayPanel());
    FakeSessionManager manager;
    ASSERT_TRUE(manager.isListening()) << manager.error().toStdString();
    const QByteArray before = qgetenv("SESSION_MANAGER");
    qputenv("SESSION_MANAGER", manager.address().toLocal8Bit());
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        Instance app("S", m_net->a(), "glanceport",
                     shown ? QStringList{} : QStringList{"-startup"});
        ASSERT_TRUE(app.start(m_x->display())) << app.output().toStdString();
        ASSERT_TRUE(waitUntil([&] { return manager.clientCount() == 1; }, 20000, {app.process()}))
            << app.output().toStdString();
        m_listener->heardExit();
        manager.endSession();
        ASSERT_TRUE(waitUntil([&] { return app.process()->state() == QProcess::NotRunning; }, 10000,
                              {app.process()}))
            << app.output().toStdString();
        EXPECT_EQ(app.process()->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process()->exitCode(), 0);
        EXPECT_TRUE(heardExit());
        EXPECT_TRUE(waitUntil([&] { return manager.clientCount() == 0; }, 5000, {}));
    }
    if (before.isEmpty())
        qunsetenv("SESSION_MANAGER");
    else
        qputenv("SESSION_MANAGER", before);
}
