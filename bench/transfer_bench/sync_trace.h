#pragma once
// The receiver's flushes to disk, timed from outside: `perf record` takes the fsync and
// fdatasync tracepoints of the whole machine for the length of one upload (system-wide, since
// the receiver's disk thread is born after the trace starts), and the calls of the receiver's
// threads are kept. The receiver flushes the file before it
// answers (and its gallery record after); nginx does neither, so their time is printed apart.

#include <QList>
#include <QProcess>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace bench {

class SyncTrace {
public:
    // False when perf is missing or cannot trace `pid`; the bench then prints no flush time.
    QCoro::Task<bool> start(qint64 pid, QString outputPath);
    // Ends the trace; the duration of each flush, in seconds, in the order they returned.
    QCoro::Task<QList<double>> stop();

private:
    QString m_perf;
    qint64 m_pid = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_output;
};

} // namespace bench
