/*
 * Times the fsync and fdatasync calls of one process by recording the machine's syscall
 * tracepoints with perf and pairing each thread's enter and exit events. start() launches the
 * recorder and keeps the perf path, pid and output path, which stop() needs to interrupt it, have
 * perf turn the recording into text and parse that.
 */
#include "sync_trace.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <csignal>

namespace bench {

using namespace std::chrono_literals;

QCoro::Task<bool> SyncTrace::start(qint64 pid, QString outputPath) {
    m_perf = QStandardPaths::findExecutable(QStringLiteral("perf"));
    if (m_perf.isEmpty())
        co_return false;
    m_pid = pid;
    m_output = std::move(outputPath);
    QFile::remove(m_output);
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("record"), QStringLiteral("-q"), QStringLiteral("-a"),
                          QStringLiteral("-o"), m_output};
    for (const char* call : {"fsync", "fdatasync"})
        for (const char* side : {"enter", "exit"})
            arguments << QStringLiteral("-e")
                      << QStringLiteral("syscalls:sys_%1_%2")
                             .arg(QLatin1String(side), QLatin1String(call));
    m_process->start(m_perf, arguments);
    auto process = qCoro(*m_process);
    if (!co_await process.waitForStarted(5s))
        co_return false;
    // perf sets up its tracepoints after it started.
    co_await QCoro::sleepFor(300ms);
    // perf can start and then exit at once, for instance when it is refused the tracepoints, so
    // only a recorder still running after the wait counts.
    co_return m_process->state() == QProcess::Running;
}

QCoro::Task<QList<double>> SyncTrace::stop() {
    QList<double> durations;
    if (!m_process || m_process->state() != QProcess::Running)
        co_return durations;
    ::kill(pid_t(m_process->processId()), SIGINT);
    auto process = qCoro(*m_process);
    // On SIGINT perf completes its file before it exits; after a timeout and a kill the recording
    // is not read.
    if (!co_await process.waitForFinished(10s)) {
        m_process->kill();
        m_process->waitForFinished(5000);
        co_return durations;
    }
    QProcess script;
    script.start(m_perf, {QStringLiteral("script"), QStringLiteral("-i"), m_output,
                          QStringLiteral("-F"), QStringLiteral("pid,tid,time,event")});
    auto scripted = qCoro(script);
    co_await scripted.waitForFinished(30s);
    // "  4321/4325  1599.590246: syscalls:sys_enter_fdatasync:"
    static const QRegularExpression line(QStringLiteral(
        R"(^\s*(\d+)/(\d+)\s+([0-9.]+):\s+syscalls:sys_(enter|exit)_(?:fsync|fdatasync):)"));
    // Start times are kept by thread id, so flushes that overlap in two threads do not mix. An
    // enter at 10.250 and an exit at 10.262 give 0.012 s; an exit whose enter was not recorded
    // adds nothing.
    QHash<QString, double> entered;
    for (const QByteArray& text : script.readAllStandardOutput().split('\n')) {
        const auto match = line.match(QString::fromUtf8(text));
        // The recording is system-wide, so this is where the other processes' flushes are dropped.
        if (!match.hasMatch() || match.captured(1).toLongLong() != m_pid)
            continue;
        const QString thread = match.captured(2);
        const double at = match.captured(3).toDouble();
        if (match.captured(4) == QLatin1String("enter"))
            entered.insert(thread, at);
        else if (entered.contains(thread))
            durations << at - entered.take(thread);
    }
    QFile::remove(m_output);
    QFile::remove(m_output + QStringLiteral(".old"));
    co_return durations;
}

} // namespace bench
