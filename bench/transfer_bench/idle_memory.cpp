#include "idle_memory.h"

#include "instance.h"
#include "rss_probe.h"

#include <QElapsedTimer>
#include <QProcess>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <csignal>

namespace bench {

using namespace std::chrono_literals;

namespace {

constexpr auto kIdle = 3s;
constexpr double kGoal = 1.15;

struct Idle {
    long peakKiB = -1; // VmHWM after the idle time
    double startMs = 0;
};

// The bare window until its first frame, then idle; nothing when it did not draw.
QCoro::Task<std::optional<Idle>> bareWindow(QString display) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(process);
    QElapsedTimer clock;
    clock.start();
    process.start(binPath(QStringLiteral("bare_window")));
    auto watched = qCoro(process);
    QByteArray output;
    while (!output.contains("first frame")) {
        if (!co_await watched.waitForReadyRead(20s))
            break;
        output += process.readAll();
    }
    std::optional<Idle> idle;
    if (output.contains("first frame")) {
        Idle figures;
        figures.startMs = double(clock.nsecsElapsed()) / 1e6;
        co_await QCoro::sleepFor(kIdle);
        figures.peakKiB = statusKiB(process.processId(), "VmHWM");
        idle = figures;
    } else {
        std::printf("bare window did not draw: %s\n", output.constData());
    }
    process.terminate();
    co_await watched.waitForFinished(5s);
    co_return idle;
}

QCoro::Task<std::optional<Idle>> wholeInstance(Instance& instance) {
    QElapsedTimer clock;
    clock.start();
    if (!co_await instance.start())
        co_return std::nullopt;
    Idle figures;
    figures.startMs = double(clock.nsecsElapsed()) / 1e6;
    co_await QCoro::sleepFor(kIdle);
    figures.peakKiB = statusKiB(instance.pid(), "VmHWM");
    co_await instance.stop();
    co_return figures;
}

} // namespace

QCoro::Task<QStringList> measureIdleMemory(QString root, int port) {
    QStringList lines{
        QStringLiteral(
            "idle memory: peak resident (VmHWM) %1 s after the start, window shown on the home "
            "page; "
            "start: the instance to its listening server, the bare window to its first frame")
            .arg(std::chrono::seconds(kIdle).count())};
    Instance instance(QStringLiteral("Idle"), root, port);
    if (!co_await instance.makeIdentity()) {
        lines << QStringLiteral("  not measured: the idle instance did not make its identity");
        co_return lines;
    }
    instance.setStartHidden(false);
    XDisplay x;
    const bool haveX = co_await x.start(1280, 800);
    double worst = 0;
    bool measured = false;
    for (const QString& display : {QString(), haveX ? x.name() : QStringLiteral("-")}) {
        const QString where =
            display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("Xvfb");
        if (display == QLatin1String("-")) {
            lines << QStringLiteral("  %1: not measured (no Xvfb display)").arg(where);
            continue;
        }
        instance.setDisplay(display);
        const auto bare = co_await bareWindow(display);
        const auto whole = co_await wholeInstance(instance);
        if (!bare || !whole) {
            lines << QStringLiteral("  %1: not measured (%2 did not start)")
                         .arg(where, bare ? QStringLiteral("the instance")
                                          : QStringLiteral("the bare window"));
            continue;
        }
        const double ratio = double(whole->peakKiB) / double(bare->peakKiB);
        worst = std::max(worst, ratio);
        measured = true;
        lines << QStringLiteral("  %1: instance %2 KiB, bare window %3 KiB: %4x; start %5 ms "
                                "(instance, to listening) / %6 ms (bare window, first frame)")
                     .arg(where)
                     .arg(whole->peakKiB)
                     .arg(bare->peakKiB)
                     .arg(ratio, 0, 'f', 2)
                     .arg(whole->startMs, 0, 'f', 0)
                     .arg(bare->startMs, 0, 'f', 0);
    }
    lines << QStringLiteral("  idle memory at most %1x the bare window: %2")
                 .arg(kGoal)
                 .arg(!measured        ? QStringLiteral("not measured")
                      : worst <= kGoal ? QStringLiteral("met")
                                       : QStringLiteral("NOT met"));
    co_return lines;
}

} // namespace bench
