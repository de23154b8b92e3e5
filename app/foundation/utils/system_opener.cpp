#include "foundation/utils/system_opener.h"

#include "foundation/app_error.h"

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>

namespace gp {

namespace {
// The texts are built out here: g++ 12 [string-literals]
AppError openerError(const char* what, const QString& detail = {}) {
    QString message = QString::fromLatin1(kSystemOpener) + QLatin1Char(' ') + QLatin1String(what);
    if (!detail.isEmpty())
        message += QLatin1String(": ") + detail;
    return AppError(message);
}
} // namespace

QCoro::Task<int> openWithSystem(QString path) {
    // Looked up first: a program that cannot start is reported at once, not after a wait.
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kSystemOpener));
    if (program.isEmpty())
        throw openerError("was not found");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    auto run = qCoro(process);
    // g++ 12 [braced-lists]
    QStringList arguments;
    arguments << path;
    if (!co_await run.start(program, arguments, QIODevice::ReadOnly, std::chrono::seconds(10)))
        throw openerError("could not be started", process.errorString());
    // xdg-open hands the file over and returns; the bound only guards against a hung opener.
    if (!co_await run.waitForFinished(std::chrono::seconds(60))) {
        process.kill();
        process.waitForFinished(1000);
        throw openerError("did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit)
        throw openerError("crashed");
    co_return process.exitCode();
}

} // namespace gp
