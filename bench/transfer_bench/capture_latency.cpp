#include "capture_latency.h"

#include "foundation/ids/uuid.h"
#include "peer_link/client/http_clients.h"
#include "peer_link/client/http_error.h"
#include "peer_link/messages/peer_messages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <algorithm>

namespace bench {

using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 5;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
const QByteArray kStoredLine = " saved and added to Gallery";

double medianOf(QList<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString notMeasured(const QString& reason) {
    return QStringLiteral("capture latency: not measured (%1)").arg(reason);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The screenshot tool alone, as the desktop instance runs it for display 0 without the cursor;
// the milliseconds of each run, or none when a run failed.
QCoro::Task<std::optional<QList<double>>> timeScreenshotTool(QString display, QString folder) {
    QList<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        const QString path = folder + QStringLiteral("/tool-alone-%1.png").arg(i);
        QProcess tool;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        tool.start(binPath(QStringLiteral("screencapture")),
                   {QStringLiteral("-D1"), QStringLiteral("-x"), path});
        auto process = qCoro(tool);
        const bool finished = co_await process.waitForFinished(30s);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const bool written = QFile::exists(path);
        QFile::remove(path);
        if (!finished || tool.exitCode() != 0 || !written)
            co_return std::nullopt;
        runs << ms;
    }
    co_return runs;
}

} // namespace

QCoro::Task<QString> measureCaptureLatency(Instance& requester, InstanceIdentity requesterIdentity,
                                           Instance& desktop, InstanceIdentity desktopIdentity,
                                           QString requesterIdAtDesktop) {
    XDisplay display;
    if (!co_await display.start(kWidth, kHeight))
        co_return notMeasured(QStringLiteral("no Xvfb display could be started"));
    const auto toolRuns = co_await timeScreenshotTool(display.name(), desktop.home());
    if (!toolRuns)
        co_return notMeasured(QStringLiteral("the screenshot tool failed on the Xvfb display"));
    desktop.setDisplay(display.name());
    if (!co_await desktop.start())
        co_return notMeasured(QStringLiteral("the desktop instance did not start"));

    // The capture request as the requester's client sends it: its certificate, pinned to the
    // desktop's.
    auto registry = std::make_shared<gp::FingerprintRegistry>();
    const auto clients = gp::buildHttpClients(
        gp::TlsIdentity::fromPem(readAll(requesterIdentity.certificatePemPath),
                                 readAll(requesterIdentity.keyPemPath)),
        registry);
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/corvane/remote/capture").arg(desktop.port()));

    QList<double> latencies;
    QString failure;
    for (int i = 0; i < kRuns && failure.isEmpty(); ++i) {
        registry->expectFingerprint(desktopIdentity.fingerprint, QStringLiteral("127.0.0.1"),
                                    desktop.port());
        const gp::CaptureDto capture{requesterIdAtDesktop, gp::newRandomId(), 0, 0, false};
        const qsizetype mark = requester.output().size();
        QElapsedTimer clock;
        clock.start();
        try {
            gp::PostRequest post = gp::PostRequest::withJson(gp::toJson(capture));
            co_await clients.longClient->post(url, post);
        } catch (const std::exception& e) {
            failure = QStringLiteral("the capture request failed: %1").arg(gp::describeHttpError(e));
            break;
        }
        if (!co_await requester.waitForOutput(kStoredLine, mark, 30s)) {
            failure = QStringLiteral("no screenshot reached the requester's gallery in 30 s");
            break;
        }
        latencies << double(clock.nsecsElapsed()) / 1e6;
        const QByteArray since = requester.output().mid(mark);
        if (!since.contains("[TCP] Confirming upload from " + desktop.name().toUtf8()))
            failure = QStringLiteral("the stored file did not come from the desktop instance");
        // The requester clears its receive session right after its answer.
        co_await QCoro::sleepFor(200ms);
    }
    const int desktopExit = co_await desktop.stop();
    if (!failure.isEmpty())
        co_return notMeasured(failure);

    const double tool = medianOf(*toolRuns);
    const double latency = medianOf(latencies);
    QString text = QStringLiteral(
                       "capture latency (POST /capture to the file in the requester's gallery; "
                       "desktop on a %1x%2 Xvfb display, without the cursor; median of %3)\n")
                       .arg(kWidth)
                       .arg(kHeight)
                       .arg(kRuns);
    text += QStringLiteral("  request to gallery: %1 ms (runs: %2)\n")
                .arg(latency, 0, 'f', 1)
                .arg([&] {
                    QStringList parts;
                    for (double v : latencies)
                        parts << QString::number(v, 'f', 1);
                    return parts.join(QStringLiteral(", "));
                }());
    text += QStringLiteral("  screenshot tool alone: %1 ms\n").arg(tool, 0, 'f', 1);
    text += QStringLiteral("  latency less the tool: %1 ms").arg(latency - tool, 0, 'f', 1);
    if (desktopExit != 0)
        text += QStringLiteral("\n  (the desktop instance ended with %1)").arg(desktopExit);
    co_return text;
}

} // namespace bench
