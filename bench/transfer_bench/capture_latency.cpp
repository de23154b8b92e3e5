#include "capture_latency.h"

#include "desktop_picture.h"

#include <QDateTime>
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
// Captures each of which is the first of a desktop instance just started, so its send-back
// finds no connection kept from an earlier one (as when captures are minutes apart).
constexpr int kFreshRuns = 5;
struct ScreenSize {
    int width;
    int height;
};
constexpr ScreenSize kSizes[] = {{1920, 1080}, {3840, 2160}};
const QByteArray kStoredLine = " saved and added to Gallery";
const QByteArray kSendingLine = "[TCP] Sending /CAPTURE:SCREEN to ";
// The requester takes 20 pre-uploads a minute from one address, and both the desktop instance
// and this process's own send sessions come from 127.0.0.1: a size's captures start once the
// last of those have left that minute.
constexpr auto kLoopbackRefill = 61s;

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

QString runsText(const QList<double>& values, int decimals = 0) {
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', decimals);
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
    // From the desktop's log line of the pre-upload sent to the one of the upload begun (its
    // answer arrived), per run where both were found.
    QList<double> preUploadMs;
    double desktopCpuMs = 0; // per capture, the tool included
    double requesterCpuMs = 0;
    QString failure;
};

// The time stamp that starts the first log line of an instance holding `text` after `from`,
// e.g. "2026-12-18 07:39:43.388922", in milliseconds since the epoch.
std::optional<double> logLineMs(const QByteArray& output, const QByteArray& text, qsizetype from) {
    const qsizetype at = output.indexOf(text, from);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = output.lastIndexOf('\n', at) + 1;
    const QString stamp = QString::fromLatin1(output.mid(start, 26));
    const QDateTime time =
        QDateTime::fromString(stamp.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!time.isValid())
        return std::nullopt;
    return double(time.toMSecsSinceEpoch()) + stamp.mid(23, 3).toDouble() / 1000.0;
}

QCoro::Task<RoundTrips> timeRoundTrips(Instance& requester, Instance& desktop,
                                       InstanceIdentity desktopIdentity, int runs = kRuns) {
    RoundTrips result;
    // The requester asks as its capture tab does: it looks the desktop up first, then logs the
    // request right before it posts it. The clock starts at that line, so the look-up stays out
    // of the round trip.
    const QByteArray line = "capture 127.0.0.1 " + QByteArray::number(desktop.port()) + ' ' +
                            desktopIdentity.fingerprint.toUtf8() + " 0";
    double desktopCpu = 0, requesterCpu = 0;
    for (int i = 0; i < runs; ++i) {
        const qsizetype mark = requester.output().size();
        const qsizetype desktopMark = desktop.output().size();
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
        const auto sent = logLineMs(desktop.output(), "[TCP] Sending /PRE-UPLOAD", desktopMark);
        const auto answered = logLineMs(desktop.output(), "[TCP] Uploading ", desktopMark);
        if (sent && answered)
            result.preUploadMs << *answered - *sent;
        desktopCpu += processCpuMs(desktop.pid()) - desktopBefore;
        requesterCpu += processCpuMs(requester.pid()) - requesterBefore;
    }
    result.desktopCpuMs = desktopCpu / runs;
    result.requesterCpuMs = requesterCpu / runs;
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
    // g++ 12 [braced-lists]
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
    QList<double> freshMs, freshPreUploadMs;
    for (int i = 0; i < kFreshRuns; ++i) {
        if (!co_await desktop.start())
            co_return notMeasured(QStringLiteral("the desktop instance did not start again"));
        // Its start-up's own requests and announcements are over first.
        co_await QCoro::sleepFor(1500ms);
        const RoundTrips fresh = co_await timeRoundTrips(requester, desktop, desktopIdentity, 1);
        lastLoopbackSession = std::chrono::steady_clock::now();
        co_await desktop.stop();
        if (!fresh.failure.isEmpty())
            co_return notMeasured(fresh.failure);
        freshMs << fresh.wallMs;
        freshPreUploadMs << fresh.preUploadMs;
    }

    QString text = heading + QStringLiteral(" (desktop picture on Xvfb, without the cursor; "
                                            "%1 runs, the anchor %2)\n")
                                 .arg(kRuns)
                                 .arg(kAnchorRuns);
    text += QStringLiteral("  round trip, POST /capture to the file in the requester's gallery: "
                           "median %1 ms, p90 %2 ms (runs: %3)\n")
                .arg(ms(medianOf(trips.wallMs)), ms(p90Of(trips.wallMs)), runsText(trips.wallMs));
    text +=
        QStringLiteral("  round trip of a desktop's first capture after its start (no connection "
                       "kept from an earlier one): median %1 ms (runs: %2)\n")
            .arg(ms(medianOf(freshMs)), runsText(freshMs));
    text +=
        QStringLiteral("  pre-upload, sent to answered (the desktop's log): median %1 ms, after "
                       "a start %2 ms (runs after a start: %3)\n")
            .arg(ms(medianOf(trips.preUploadMs)), ms(medianOf(freshPreUploadMs)),
                 runsText(freshPreUploadMs, 1));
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

QCoro::Task<QString>
measureCaptureLatency(Instance& requester, Instance& desktop, InstanceIdentity desktopIdentity,
                      std::chrono::steady_clock::time_point lastLoopbackSession) {
    QStringList parts;
    // g++ 12 [range-for]
    for (std::size_t i = 0; i < std::size(kSizes); ++i)
        parts << co_await measureAt(kSizes[i], requester, desktop, desktopIdentity,
                                    lastLoopbackSession);
    co_return parts.join(QStringLiteral("\n"));
}

} // namespace bench
