/*
 * Brings up a private X display with a window manager, a session bus and, when asked, a tray
 * panel, and hands their addresses to child programs as an environment. start() keeps a fixed
 * order: look up the tools, then display, bus, window manager and panel, stopping at the first
 * failure with the reason in m_error. The bus comes before the window manager and the panel
 * because environment(), which both are started with, carries its address. Destruction ends these
 * children in the reverse order.
 */
#include "tray_desktop.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

namespace bench {

using namespace std::chrono_literals;

namespace {

// A session bus that activates nothing: whatever a program asks for is either running already
// or absent.
constexpr const char* kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

// Waits without blocking the event loop, so timers and sockets of this process go on meanwhile. A
// process that is not running returns at once, so calling this twice does no harm. The second
// wait, after the kill, lets QProcess notice the exit before the caller destroys it.
QCoro::Task<> endProcess(QProcess& process, std::chrono::milliseconds bound) {
    if (process.state() == QProcess::NotRunning)
        co_return;
    process.terminate();
    auto watched = qCoro(process);
    if (!co_await watched.waitForFinished(bound)) {
        process.kill();
        co_await watched.waitForFinished(5s);
    }
}

// A destructor cannot co_await, so the waits here block, for up to three seconds each. Pointers
// are null when start() stopped early. The display member is destroyed only after this body, so
// the X clients are ended while it still exists.
TrayDesktop::~TrayDesktop() {
    for (auto* process : {m_panel.get(), m_windowManager.get(), m_busDaemon.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }
}

// Complete only once the display and the bus are up; before that both values are not yet set.
QProcessEnvironment TrayDesktop::environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_x.name());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
    // With this variable left in, a toolkit could pick the Wayland session of the person running
    // the bench instead of the Xvfb display.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QCoro::Task<bool> TrayDesktop::start(bool withTrayPanel) {
    QStringList tools{QStringLiteral("Xvfb"), QStringLiteral("openbox"),
                      QStringLiteral("dbus-daemon"), QStringLiteral("xwininfo")};
    if (withTrayPanel)
        tools << QStringLiteral("trayer");
    // Checked before anything is started, so a missing tool is reported by name and leaves no
    // process behind.
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            m_error = tool + QStringLiteral(" is not installed");
            co_return false;
        }
    }
    QDir().mkpath(m_folder);
    if (!co_await m_x.start(1280, 800)) {
        m_error = QStringLiteral("Xvfb did not start");
        co_return false;
    }
    // Each step awaited on its own: g++ 12 [conditional-await]
    if (!co_await startSessionBus())
        co_return false;
    if (!co_await startWindowManager())
        co_return false;
    if (!withTrayPanel)
        co_return true;
    co_return co_await startTrayPanel();
}

QCoro::Task<bool> TrayDesktop::startSessionBus() {
    const QString config = m_folder + QStringLiteral("/session-bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QString::fromLatin1(kBusConfig).arg(m_folder).toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write the session bus configuration");
        co_return false;
    }
    // Closing flushes the buffered text to disk, which the daemon reads as soon as it starts.
    file.close();
    m_busDaemon = std::make_unique<QProcess>();
    endWithParent(*m_busDaemon);
    // The configuration gives only a folder for the socket, so the daemon picks the file name and
    // the full address is known only from what it prints. Without forking it stays the child that
    // QProcess can end.
    m_busDaemon->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
    auto bus = qCoro(*m_busDaemon);
    QByteArray line;
    // The address may arrive in pieces, so reading goes on up to the line break. Each wait has its
    // own five seconds; silence or an exit ends the loop.
    while (!line.contains('\n') && co_await bus.waitForReadyRead(5s))
        line += m_busDaemon->readAllStandardOutput();
    m_bus = QString::fromUtf8(line).trimmed();
    if (m_bus.isEmpty()) {
        m_error = QStringLiteral("the session bus did not start");
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TrayDesktop::startWindowManager() {
    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProcessEnvironment(environment());
    m_windowManager->setStandardErrorFile(QProcess::nullDevice());
    endWithParent(*m_windowManager);
    // openbox runs the startup command once it is up, and the echo writes to the standard output
    // it inherits. That output therefore stays piped while the error output is dropped.
    m_windowManager->start(QStringLiteral("openbox"),
                           {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                            QStringLiteral("echo managing")});
    auto manager = qCoro(*m_windowManager);
    QByteArray output;
    // The whole output is searched, since the word may be split between two reads, as "mana" and
    // "ging".
    while (!output.contains("managing")) {
        if (!co_await manager.waitForReadyRead(10s)) {
            m_error = QStringLiteral("openbox did not start");
            co_return false;
        }
        output += m_windowManager->readAllStandardOutput();
    }
    co_return true;
}

QCoro::Task<bool> TrayDesktop::startTrayPanel() {
    m_panel = std::make_unique<QProcess>();
    m_panel->setProcessEnvironment(environment());
    m_panel->setStandardOutputFile(QProcess::nullDevice());
    m_panel->setStandardErrorFile(QProcess::nullDevice());
    endWithParent(*m_panel);
    m_panel->start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("32"),
                    QStringLiteral("--transparent"), QStringLiteral("false"),
                    QStringLiteral("--SetDockType"), QStringLiteral("true")});
    // The panel's window is up once the root lists it.
    for (int i = 0; i < 100; ++i) {
        // A new xwininfo for each try, as one run lists the windows of a single moment. With 100
        // tries and 100 ms between them the panel has at least ten seconds to appear.
        QProcess tree;
        tree.setProcessEnvironment(environment());
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        co_await qCoro(tree).waitForFinished(5s);
        // xwininfo prints names in quotes, so searching with the quotes matches the exact name and
        // not a longer one that contains it.
        if (tree.readAllStandardOutput().contains("\"panel\""))
            co_return true;
        co_await QCoro::sleepFor(100ms);
    }
    m_error = QStringLiteral("the tray panel did not come up");
    co_return false;
}

} // namespace bench
