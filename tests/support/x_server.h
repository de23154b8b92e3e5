#pragma once
// A virtual X server of a test's own (Xvfb -noreset, screen saver off), with a window manager
// when asked; both are stopped when the object goes. It listens only on the abstract socket of
// the network namespace it starts in: every test process has a namespace of its own, so each
// server there takes display 0, and a socket file under /tmp/.X11-unix would replace that of
// another test's server (or of a real desktop) of the same number.

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStringList>

#include <memory>

namespace gp::test {

class XServer {
public:
    // `screens` as Xvfb's -screen values, e.g. {"1280x800x24"} or two of them; `more` further
    // Xvfb arguments, e.g. {"-extension", "MIT-SHM"} to leave an extension out.
    explicit XServer(QStringList screens = {"640x480x24"}, QStringList more = {}) {
        QStringList arguments{"-displayfd", "1",   "-noreset",  "-s",  "0",
                              "-nolisten",  "tcp", "-nolisten", "unix"};
        arguments << more;
        for (int i = 0; i < screens.size(); ++i)
            arguments << "-screen" << QString::number(i) << screens[i];
        m_server.setProgram("Xvfb");
        m_server.setArguments(arguments);
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start();
        if (!m_server.waitForStarted(5000))
            return;
        // Xvfb writes its display number once it accepts clients.
        QSignalSpy ready(&m_server, &QProcess::readyReadStandardOutput);
        if (!m_server.canReadLine() && !ready.wait(10000))
            return;
        while (!m_server.canReadLine() && ready.wait(2000)) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_display = ":" + QString::fromLatin1(number);
    }
    ~XServer() {
        for (QProcess* p : {&m_windowManager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    bool isRunning() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }
    qint64 processId() const { return m_server.processId(); }

    // Starts openbox and waits until it manages the screen.
    bool startWindowManager() {
        m_windowManager.setProcessEnvironment(environment());
        m_windowManager.setProgram("openbox");
        m_windowManager.setArguments({"--sm-disable", "--startup", "echo managing"});
        m_windowManager.setStandardErrorFile(QProcess::nullDevice());
        m_windowManager.start();
        if (!m_windowManager.waitForStarted(5000))
            return false;
        QSignalSpy ready(&m_windowManager, &QProcess::readyReadStandardOutput);
        while (!m_windowManager.readAllStandardOutput().contains("managing"))
            if (!ready.wait(10000))
                return false;
        return true;
    }

    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        return env;
    }

    // Runs an X client program (xdotool, xrandr, xset, ...) on this display to its end.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        if (!p.waitForFinished(20000))
            return -1;
        if (output)
            *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
};

} // namespace gp::test
