#pragma once
// The resident memory of another process, sampled while something runs, and its kernel-kept
// peak since the last reset.

#include <QObject>
#include <QTimer>

namespace bench {

// A /proc/<pid>/status field in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKiB(qint64 pid, const char* field);

// CPU time (user and system) that the process's main thread has used so far; -1 when unknown.
double mainThreadCpuSeconds(qint64 pid);

class RssProbe {
public:
    explicit RssProbe(qint64 pid, int intervalMs = 5);
    // Starts sampling VmRSS and clears the kernel's peak (VmHWM) first.
    void start();
    void stop();
    long sampledPeakKiB() const { return m_peak; }
    // The kernel's peak since start(), or -1 when it could not be reset.
    long kernelPeakKiB() const;

private:
    void sample();

    qint64 m_pid;
    QTimer m_timer;
    long m_peak = -1;
    bool m_peakReset = false;
};

} // namespace bench
