#include "peer_link/capture/screenshot_tool.h"

#include "foundation/utils/install_paths.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace gp {

namespace {

// Keeps a running process listed while its run lasts.
class Listed {
public:
    Listed(std::set<QProcess*>& list, QProcess* process) : m_list(list), m_process(process) {
        m_list.insert(m_process);
    }
    ~Listed() { m_list.erase(m_process); }
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;

private:
    std::set<QProcess*>& m_list;
    QProcess* m_process;
};

} // namespace

QCoro::Task<bool> ProcessScreenshotTool::run(QStringList arguments) {
    if (m_stopped)
        co_return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(m_program);
    process.setArguments(arguments);
    // The tool ends with the app however the app ends, even killed: otherwise it would go on
    // under init and write a screenshot nobody removes.
    const pid_t app = ::getpid();
    process.setChildProcessModifier([app] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != app)
            ::_exit(127);
    });
    const Listed listed(m_running, &process);
    // Named awaitables: g++ 12 does not keep temporaries of a co_await expression reliably.
    auto coProcess = qCoro(process);
    // Starting reports an exec failure at once; awaiting the start would miss that failure and
    // wait for the whole time-out.
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(int(m_timeout.count())))
        co_return false;
    const bool finished = co_await coProcess.waitForFinished(m_timeout);
    process.readAll();
    if (!finished) {
        process.kill();
        co_await coProcess.waitForFinished(std::chrono::milliseconds(5000));
        co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit;
}

void ProcessScreenshotTool::stopAll() {
    m_stopped = true;
    const std::set<QProcess*> running = m_running;
    // No signal of an ended process may resume its run: that would go on inside this call.
    for (QProcess* process : running) {
        process->blockSignals(true);
        process->terminate();
    }
    for (QProcess* process : running) {
        if (!process->waitForFinished(kStopWaitMillis)) {
            process->kill();
            process->waitForFinished(kStopWaitMillis);
        }
    }
}

QString ProcessScreenshotTool::defaultProgram() {
    return QDir(installPaths().programFolder)
        .absoluteFilePath(QStringLiteral("screencapture"));
}

} // namespace gp
