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

QString ScreenshotRun::exitStatus() const {
    switch (end) {
    case End::exited:
        return QString::number(exitCode);
    case End::crashed:
        return QStringLiteral("crashed");
    case End::notStarted:
        return QStringLiteral("not started (%1)").arg(error);
    case End::timedOut:
        return QStringLiteral("killed after the time-out");
    case End::stopped:
        return QStringLiteral("stopped");
    }
    return {};
}

QCoro::Task<ScreenshotRun> ProcessScreenshotTool::run(QStringList arguments) {
    ScreenshotRun result;
    if (m_stopped) {
        result.end = ScreenshotRun::End::stopped;
        co_return result;
    }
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
    // Only the start of the output is kept: it is there to tell why a capture failed.
    QObject::connect(&process, &QProcess::readyRead, &process, [&process, &result] {
        const QByteArray chunk = process.readAll();
        if (result.output.size() < ScreenshotRun::kOutputStart)
            result.output += chunk.left(ScreenshotRun::kOutputStart - result.output.size());
    });
    // g++ 12 [awaited-temporaries]
    auto coProcess = qCoro(process);
    // Starting reports an exec failure at once; awaiting the start would miss that failure and
    // wait for the whole time-out.
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(int(m_timeout.count()))) {
        result.end = ScreenshotRun::End::notStarted;
        result.error = process.errorString();
        co_return result;
    }
    const bool finished = co_await coProcess.waitForFinished(m_timeout);
    if (!finished) {
        process.kill();
        co_await coProcess.waitForFinished(std::chrono::milliseconds(5000));
        result.end = ScreenshotRun::End::timedOut;
        co_return result;
    }
    const QByteArray rest = process.readAll();
    if (result.output.size() < ScreenshotRun::kOutputStart)
        result.output += rest.left(ScreenshotRun::kOutputStart - result.output.size());
    if (process.exitStatus() == QProcess::CrashExit)
        result.end = ScreenshotRun::End::crashed;
    else
        result.exitCode = process.exitCode();
    co_return result;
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
    return QDir(installPaths().programFolder).absoluteFilePath(QStringLiteral("screencapture"));
}

} // namespace gp
