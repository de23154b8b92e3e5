/*
 * Reads another process's memory and CPU figures from /proc and polls its resident size on a timer
 * to find a peak. One running maximum is fed by a first sample in start(), by each timeout and by
 * a last sample in stop(). The timeouts need a running event loop in the probe's thread.
 */
#include "rss_probe.h"

#include <QFile>

#include <cstring>
#include <unistd.h>

namespace bench {

long statusKiB(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // With the colon a field matches only its whole name: "VmRSS:  1234 kB" gives 1234.
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

double mainThreadCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields after the command name, which ends with the last ')': utime and stime are the
    // 14th and 15th of the whole line.
    const QByteArray line = stat.readAll();
    // Skipping ") " makes fields[0] the line's third field, so the 14th is at index 11 and the
    // 15th at 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

RssProbe::RssProbe(qint64 pid, int intervalMs) : m_pid(pid) {
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
}

void RssProbe::start() {
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(m_pid));
    // "5" resets the peak resident size to the current one.
    m_peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    m_peak = -1;
    sample();
    m_timer.start();
}

void RssProbe::stop() {
    m_timer.stop();
    sample();
}

long RssProbe::kernelPeakKiB() const {
    return m_peakReset ? statusKiB(m_pid, "VmHWM") : -1;
}

void RssProbe::sample() {
    m_peak = std::max(m_peak, statusKiB(m_pid, "VmRSS"));
}

} // namespace bench
