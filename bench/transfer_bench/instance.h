#pragma once
// Whole instances of the app for the transfer bench: each a child process with a home folder of
// its own, inside the bench's network namespace; and the X display the capturing one draws on.

#include "foundation/models/device.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace bench {

// A network namespace of this process with its loopback up; children inherit it.
bool enterOwnNetworkNamespace();

// A child process that ends with this one, should the bench be killed before it stops them.
void endWithParent(QProcess& process);

// The programs beside this one in the build tree.
QString binPath(const QString& program);

// The TLS identity an instance made on its first start, as PEM files for curl.
struct InstanceIdentity {
    QString fingerprint;
    QString certificatePemPath;
    QString keyPemPath;
};

class Instance {
public:
    // `root` is created and holds the home folder; `port` is written into the preferences.
    Instance(QString name, const QString& root, int port);
    ~Instance();

    const QString& name() const { return m_name; }
    int port() const { return m_port; }
    QString home() const { return m_home; }
    QString preferencesPath() const;
    QString storageFolder() const;

    // X display for the screenshot tool and the windowing platform; none: offscreen.
    void setDisplay(QString display) { m_display = std::move(display); }
    // Started as at login, without a window (the default), or with its window shown.
    void setStartHidden(bool hidden) { m_startHidden = hidden; }
    // The program started: by default the app itself; the requester program instead takes the
    // lines written by writeLine on its input (see tests/e2e/capture_requester.cpp).
    void setProgram(QString program) { m_program = std::move(program); }
    // A variable set (an empty value removes it) over the instance's own environment, which
    // otherwise has no session bus.
    void setEnvironmentValue(const QString& name, const QString& value) { m_extra[name] = value; }

    // One start and SIGTERM, so the instance makes its identity; then the identity as PEM files.
    QCoro::Task<std::optional<InstanceIdentity>> makeIdentity();
    // Paired records written before the start, each as the app writes them.
    QCoro::Task<> writeFavorites(QList<gp::FavoriteDevice> devices);
    // The capture tab's setting, for the screenshots this instance asks for.
    QCoro::Task<> setIncludeCursor(bool include);
    // True once its server serves.
    QCoro::Task<bool> start();
    // SIGTERM (the requester program: its input closed); the exit code, or -1 when it had to be
    // killed.
    QCoro::Task<int> stop();

    qint64 pid() const;
    // One line on the instance's standard input.
    void writeLine(const QByteArray& line);
    // The requester program's capture line: asks the device at `port` on 127.0.0.1 for a
    // screenshot of `monitor` as the capture tab does, and waits until the request is answered;
    // false, with `error` set, when it failed or took more than 15 s.
    QCoro::Task<bool> askCapture(int port, QString fingerprint, int monitor, QString* error);
    // Everything the instance printed so far.
    const QByteArray& output() const { return m_output; }
    // From the next start on, the time from the start at which `text` first came in the output.
    void noteWhenSeen(QByteArray text) { m_marks.insert(std::move(text), -1); }
    // None when it has not come (yet).
    std::optional<double> seenAtMs(const QByteArray& text) const {
        const double at = m_marks.value(text, -1);
        return at < 0 ? std::nullopt : std::optional<double>(at);
    }
    // Waits until the output after `from` holds `text`; false on time-out or exit.
    QCoro::Task<bool> waitForOutput(QByteArray text, qsizetype from,
                                    std::chrono::milliseconds timeout);

private:
    QProcessEnvironment environment() const;
    void appendOutput();

    QString m_name;
    QString m_home;
    int m_port;
    QString m_display;
    QString m_program;
    bool m_startHidden = true;
    QMap<QString, QString> m_extra;
    QMap<QByteArray, double> m_marks;
    QElapsedTimer m_clock;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

// An Xvfb display of its own with the screen saver off; empty when none could be started.
class XDisplay {
public:
    XDisplay() = default;
    ~XDisplay();
    QCoro::Task<bool> start(int width, int height);
    const QString& name() const { return m_name; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_name;
};

} // namespace bench
