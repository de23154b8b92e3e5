#include "peer_link/capture/screenshot_tool.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QDir>
#include <QProcess>

namespace gp {

QCoro::Task<bool> ProcessScreenshotTool::run(QStringList arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(m_program);
    process.setArguments(arguments);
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

QString ProcessScreenshotTool::defaultProgram() {
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("screencapture"));
}

} // namespace gp
