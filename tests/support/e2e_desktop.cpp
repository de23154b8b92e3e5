/*
 * Builds a desktop inside one network namespace, layer by layer: X server, window manager, session
 * bus and, later and on request, the accessibility bus. The constructor returns at the first layer
 * that fails and leaves the reason in m_error, which is also what isReady() looks at. Processes
 * are started while the calling thread is inside the namespace, because a child inherits it.
 * environment() is the one source of the variables that lead a program to this desktop, for the
 * buses here as well as for an instance launched on it.
 */
#include "support/e2e_desktop.h"

#include "support/e2e_instances.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace gp::test {

namespace {
// The launcher's ownership of this name on the session bus is what startAccessibilityBus() takes
// as ready.
const QString kAccessibilityBusName = QStringLiteral("org.a11y.Bus");
constexpr int kStartBoundMs = 20000;

// A session bus of the desktop's own: the instance finds no Secret Service and no other
// service to start, only what the test starts itself.
QByteArray sessionBusConfig(const QString& socketPath) {
    // The configuration has no servicedir element, which is what leaves the bus without anything
    // to start by name.
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
           socketPath.toUtf8() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// Returns at once for a process that never started, so the destructor works after a constructor
// that gave up early. Otherwise it takes at most about 7 s.
void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}
} // namespace

InstanceDesktop::InstanceDesktop(QString netns, const QString& screen)
    : m_netns(std::move(netns)), m_folder(QDir::tempPath() + "/gp-desktop-XXXXXX") {
    // Lasts to the end of the constructor, so that Xvfb, openbox and the session bus all start
    // inside the namespace.
    InNamespace inside(m_netns);
    if (!inside.entered()) {
        m_error = "cannot enter the network namespace " + m_netns;
        return;
    }
    m_x = std::make_unique<XServer>(QStringList{screen});
    if (!m_x->isRunning()) {
        m_error = QStringLiteral("Xvfb cannot be started here");
        return;
    }
    if (!m_x->startWindowManager()) {
        m_error = QStringLiteral("openbox did not start");
        return;
    }
    // Must exist before the session bus starts, since environment() points XDG_RUNTIME_DIR at it.
    // The XDG rules want such a folder open to its owner alone.
    QDir().mkpath(m_folder.path() + "/runtime");
    QFile::setPermissions(m_folder.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!startSessionBus())
        m_error = "the session bus did not start: " + QString::fromUtf8(m_sessionBus.readAll());
}

InstanceDesktop::~InstanceDesktop() {
    // The launcher is a client of the session bus, so it ends first.
    stopAccessibilityBus();
    end(m_sessionBus);
}

QProcessEnvironment InstanceDesktop::environment() const {
    // There is no X server when the namespace could not be entered; the system environment then
    // serves as the base.
    QProcessEnvironment env = m_x ? m_x->environment() : QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", sessionBusAddress());
    // The accessibility bus's socket lies in the runtime folder, named by the display: every
    // test's display is :0, each in its own namespace.
    env.insert("XDG_RUNTIME_DIR", m_folder.path() + "/runtime");
    // An inherited address would send programs to the accessibility bus of the surrounding desktop
    // instead of this one.
    env.remove("AT_SPI_BUS_ADDRESS");
    return env;
}

bool InstanceDesktop::startSessionBus() {
    QFile config(m_folder.path() + "/session.conf");
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(sessionBusConfig(m_folder.path() + "/session-bus")) < 0)
        return false;
    // Closing flushes the text to disk before dbus-daemon reads it.
    config.close();
    m_sessionBus.setProcessEnvironment(environment());
    m_sessionBus.setProcessChannelMode(QProcess::MergedChannels);
    // The address is printed once the bus accepts connections.
    m_sessionBus.start(toolPath("dbus-daemon"),
                       {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    if (!m_sessionBus.waitForStarted(5000))
        return false;
    QSignalSpy printed(&m_sessionBus, &QProcess::readyReadStandardOutput);
    // The address may have arrived before the spy was made, so the buffer is looked at before each
    // wait. A line that comes in pieces gets a new bound with every piece.
    while (!m_sessionBus.canReadLine())
        if (!printed.wait(kStartBoundMs))
            return false;
    // With merged channels the first line may be an error message; only an address counts as a
    // start.
    return m_sessionBus.readLine().startsWith("unix:");
}

bool InstanceDesktop::startAccessibilityBus() {
    // A launcher already running is left as it is, and its name is not waited for again.
    if (m_accessibilityBus.state() != QProcess::NotRunning)
        return true;
    {
        InNamespace inside(m_netns);
        m_accessibilityBus.setProcessEnvironment(environment());
        m_accessibilityBus.setProcessChannelMode(QProcess::MergedChannels);
        m_accessibilityBus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                 {"--launch-immediately"});
    }
    if (!m_accessibilityBus.waitForStarted(5000))
        return false;
    const QString connectionName = "gp-desktop-" + m_folder.path();
    bool named = false;
    {
        // The handle lives in this inner block because Qt wants the QDBusConnection objects gone
        // before disconnectFromBus() is called. The folder in the connection name keeps two
        // desktops of one test apart.
        QDBusConnection bus = QDBusConnection::connectToBus(sessionBusAddress(), connectionName);
        named = waitUntil(
            [&] {
                return bus.interface()->isServiceRegistered(kAccessibilityBusName).value() ||
                       m_accessibilityBus.state() != QProcess::Running;
            },
            kStartBoundMs, {&m_accessibilityBus});
        // The wait also ends when the launcher dies, so its end must not pass for success.
        named = named && m_accessibilityBus.state() == QProcess::Running;
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return named;
}

// Does nothing when the launcher is not running, so it can precede any launch.
void InstanceDesktop::stopAccessibilityBus() {
    // The launcher takes the accessibility bus and its registry down with it.
    end(m_accessibilityBus);
}

int InstanceDesktop::run(const QString& program, const QStringList& arguments, QByteArray* output) {
    // The X client inherits the namespace, and only from there can it reach the server's abstract
    // socket.
    InNamespace inside(m_netns);
    return m_x ? m_x->run(program, arguments, output) : -1;
}

} // namespace gp::test
