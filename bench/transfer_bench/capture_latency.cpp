#include "capture_latency.h"

#include "desktop_picture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 11;
constexpr int kAnchorRuns = 5;
struct ScreenSize {
    int width;
    int height;
};
constexpr ScreenSize kSizes[] = {{1920, 1080}, {3840, 2160}};
const QByteArray kStoredLine = " saved and added to Gallery";
const QByteArray kSendingLine = "[TCP] Sending /CAPTURE:SCREEN to ";
// The requester takes 20 pre-uploads a minute from one address, and both the desktop instance
// and this process's own send sessions come from 127.0.0.1. A size's runs start only once 36 s
// have passed since the last of them, which refills the 12 of them the runs need at least.
constexpr auto kLoopbackRefill = 36s;

double medianOf(QList<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The nearest-rank 90th percentile.
double p90Of(QList<double> values) {
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return 0;
    const auto rank = qsizetype(std::ceil(0.9 * double(values.size())));
    return values[std::clamp<qsizetype>(rank - 1, 0, values.size() - 1)];
}

QString ms(double value) {
    return QString::number(value, 'f', 1);
}

QString runsText(const QList<double>& values) {
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', 0);
    return parts.join(QStringLiteral(", "));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// CPU time of this process's children that have been waited for, in milliseconds.
double reapedChildrenCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto toMs = [](const timeval& t) { return double(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return toMs(usage.ru_utime) + toMs(usage.ru_stime);
}

// CPU time of a running process, with its children that have ended (the screenshot tool the
// desktop instance runs), in milliseconds; -1 when unknown.
double processCpuMs(qint64 pid) {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return -1;
    // After the name: state (field 3) ... utime (14), stime (15), cutime (16), cstime (17).
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    if (fields.size() < 15)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble() + fields[13].toDouble() +
                         fields[14].toDouble();
    return ticks * 1e3 / double(::sysconf(_SC_CLK_TCK));
}

struct ProgramRuns {
    QList<double> wallMs;
    QList<double> cpuMs;
    qint64 fileSize = 0;
};

// `program` with `arguments` and the output path last, `runs` times on `display`; none when a
// run failed or wrote no file.
QCoro::Task<std::optional<ProgramRuns>> timeProgram(QString program, QStringList arguments,
                                                    QString display, QString folder, int runs) {
    ProgramRuns result;
    for (int i = 0; i < runs; ++i) {
        const QString path = folder + QStringLiteral("/alone-%1.png").arg(i);
        QProcess tool;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(env);
        const double cpuBefore = reapedChildrenCpuMs();
        QElapsedTimer clock;
        clock.start();
        tool.start(program, arguments + QStringList{path});
        auto process = qCoro(tool);
        const bool finished = co_await process.waitForFinished(60s);
        const double wall = double(clock.nsecsElapsed()) / 1e6;
        const qint64 size = QFileInfo(path).size();
        QFile::remove(path);
        if (!finished || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0 ||
            size <= 0)
            co_return std::nullopt;
        result.wallMs << wall;
        result.cpuMs << reapedChildrenCpuMs() - cpuBefore;
        result.fileSize = size;
    }
    co_return result;
}

struct RoundTrips {
    QList<double> wallMs;
    double desktopCpuMs = 0; // per capture, the tool included
    double requesterCpuMs = 0;
    QString failure;
};

QCoro::Task<RoundTrips> timeRoundTrips(Instance& requester, Instance& desktop,
                                       InstanceIdentity desktopIdentity) {
    RoundTrips result;
    // The requester asks as its capture tab does: it looks the desktop up first, then logs the
    // request right before it posts it. The clock starts at that line, so the look-up stays out
    // of the round trip.
    const QByteArray line = "capture 127.0.0.1 " + QByteArray::number(desktop.port()) + ' ' +
                            desktopIdentity.fingerprint.toUtf8() + " 0";
    double desktopCpu = 0, requesterCpu = 0;
    for (int i = 0; i < kRuns; ++i) {
        const qsizetype mark = requester.output().size();
        requester.writeLine(line);
        if (!co_await requester.waitForOutput(kSendingLine, mark, 15s)) {
            const QByteArray since = requester.output().mid(mark).trimmed();
            result.failure = QStringLiteral("the requester did not send its capture request: %1")
                                 .arg(QString::fromUtf8(since));
            co_return result;
        }
        const double desktopBefore = processCpuMs(desktop.pid());
        const double requesterBefore = processCpuMs(requester.pid());
        QElapsedTimer clock;
        clock.start();
        if (!co_await requester.waitForOutput(kStoredLine, mark, 30s)) {
            result.failure =
                QStringLiteral("no screenshot reached the requester's gallery in 30 s; it "
                               "printed: %1")
                    .arg(QString::fromUtf8(requester.output().mid(mark).right(600)).trimmed());
            co_return result;
        }
        result.wallMs << double(clock.nsecsElapsed()) / 1e6;
        const QByteArray since = requester.output().mid(mark);
        if (!since.contains("[TCP] Confirming upload from " + desktop.name().toUtf8())) {
            result.failure =
                QStringLiteral("the stored file did not come from the desktop instance");
            co_return result;
        }
        // The requester clears its receive session right after its answer; the desktop ends its
        // send session and removes its copy.
        co_await QCoro::sleepFor(200ms);
        desktopCpu += processCpuMs(desktop.pid()) - desktopBefore;
        requesterCpu += processCpuMs(requester.pid()) - requesterBefore;
    }
    result.desktopCpuMs = desktopCpu / kRuns;
    result.requesterCpuMs = requesterCpu / kRuns;
    co_return result;
}

QCoro::Task<QString> measureAt(ScreenSize size, Instance& requester, Instance& desktop,
                               InstanceIdentity desktopIdentity,
                               std::chrono::steady_clock::time_point& lastLoopbackSession) {
    const QString heading =
        QStringLiteral("capture latency at %1x%2").arg(size.width).arg(size.height);
    const auto notMeasured = [&](const QString& reason) {
        return heading + QStringLiteral(": not measured (%1)").arg(reason);
    };
    XDisplay display;
    if (!co_await display.start(size.width, size.height))
        co_return notMeasured(QStringLiteral("no Xvfb display could be started"));
    QString error;
    if (!co_await showDesktopPicture(display.name(), size.width, size.height, desktop.home(),
                                     &error))
        co_return notMeasured(error);
    // The lists are named first: g++ 12 cannot keep a braced list across co_await.
    const QStringList toolArguments{QStringLiteral("-D1"), QStringLiteral("-x")};
    const QStringList importArguments{QStringLiteral("-window"), QStringLiteral("root")};
    const auto tool = co_await timeProgram(binPath(QStringLiteral("screencapture")), toolArguments,
                                           display.name(), desktop.home(), kRuns);
    if (!tool)
        co_return notMeasured(QStringLiteral("the screenshot tool failed on the Xvfb display"));
    const auto import = co_await timeProgram(QStringLiteral("import"), importArguments,
                                             display.name(), desktop.home(), kAnchorRuns);

    desktop.setDisplay(display.name());
    if (!co_await desktop.start())
        co_return notMeasured(QStringLiteral("the desktop instance did not start"));
    const auto refilled = lastLoopbackSession + kLoopbackRefill;
    if (const auto now = std::chrono::steady_clock::now(); now < refilled)
        co_await QCoro::sleepFor(
            std::chrono::duration_cast<std::chrono::milliseconds>(refilled - now));
    const RoundTrips trips = co_await timeRoundTrips(requester, desktop, desktopIdentity);
    lastLoopbackSession = std::chrono::steady_clock::now();
    const int desktopExit = co_await desktop.stop();
    if (!trips.failure.isEmpty())
        co_return notMeasured(trips.failure);

    QString text = heading + QStringLiteral(" (desktop picture on Xvfb, without the cursor; "
                                            "%1 runs, the anchor %2)\n")
                                 .arg(kRuns)
                                 .arg(kAnchorRuns);
    text += QStringLiteral("  round trip, POST /capture to the file in the requester's gallery: "
                           "median %1 ms, p90 %2 ms (runs: %3)\n")
                .arg(ms(medianOf(trips.wallMs)), ms(p90Of(trips.wallMs)), runsText(trips.wallMs));
    text += QStringLiteral("  CPU per capture: desktop instance with its tool %1 ms, requester "
                           "%2 ms (mean, from /proc)\n")
                .arg(ms(trips.desktopCpuMs), ms(trips.requesterCpuMs));
    text += QStringLiteral("  screenshot tool alone: median %1 ms, p90 %2 ms, CPU median %3 ms, "
                           "PNG %4 KiB\n")
                .arg(ms(medianOf(tool->wallMs)), ms(p90Of(tool->wallMs)), ms(medianOf(tool->cpuMs)))
                .arg(tool->fileSize / 1024);
    if (import)
        text += QStringLiteral("  import -window root alone: median %1 ms, CPU median %2 ms, PNG "
                               "%3 KiB\n")
                    .arg(ms(medianOf(import->wallMs)), ms(medianOf(import->cpuMs)))
                    .arg(import->fileSize / 1024);
    else
        text += QStringLiteral("  import -window root alone: not measured (ImageMagick's import "
                               "failed or is missing)\n");
    text += QStringLiteral("  round trip less the tool: %1 ms")
                .arg(ms(medianOf(trips.wallMs) - medianOf(tool->wallMs)));
    if (desktopExit != 0)
        text += QStringLiteral("\n  (the desktop instance ended with %1)").arg(desktopExit);
    co_return text;
}

} // namespace

QCoro::Task<QString> measureCaptureLatency(Instance& requester, Instance& desktop,
                                           InstanceIdentity desktopIdentity,
                                           std::chrono::steady_clock::time_point lastLoopbackSession) {
    QStringList parts;
    // By index: g++ 12 cannot keep a range-for over an array in a coroutine's frame.
    for (std::size_t i = 0; i < std::size(kSizes); ++i)
        parts << co_await measureAt(kSizes[i], requester, desktop, desktopIdentity,
                                    lastLoopbackSession);
    co_return parts.join(QStringLiteral("\n"));
}

} // namespace bench
