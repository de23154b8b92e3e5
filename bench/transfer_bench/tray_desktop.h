#pragma once
// The desktop the tray memory bench runs its programs on: an Xvfb display of its own with
// openbox, an XEmbed tray panel (trayer) when asked, and a private session bus that starts no
// services (no keyring, no notification server, no status-notifier watcher, so every tray icon
// docks by XEmbed or finds no tray at all).

#include "instance.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace bench {

class TrayDesktop {
public:
    explicit TrayDesktop(QString folder) : m_folder(std::move(folder)) {}
    ~TrayDesktop();

    // False with the reason in error() when a piece is missing or did not come up.
    QCoro::Task<bool> start(bool withTrayPanel);
    QString error() const { return m_error; }
    QString display() const { return m_x.name(); }
    QString sessionBus() const { return m_bus; }

    // The display and the session bus, over this process's environment.
    QProcessEnvironment environment() const;

private:
    QCoro::Task<bool> startWindowManager();
    QCoro::Task<bool> startTrayPanel();
    QCoro::Task<bool> startSessionBus();

    QString m_folder;
    QString m_error;
    XDisplay m_x;
    QString m_bus;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_panel;
    std::unique_ptr<QProcess> m_busDaemon;
};

// Ends a child process: SIGTERM, then SIGKILL when it does not end within `bound`.
QCoro::Task<> endProcess(QProcess& process, std::chrono::milliseconds bound);

} // namespace bench
