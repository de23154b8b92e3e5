/*
 * Compares the memory of the idle app with that of a bare window by running both in turn, first
 * offscreen and then on an Xvfb display. For each display the instance runs with its welcome
 * pages, then the bare window, then the instance with the welcome completed; the last two give the
 * ratio. In each run an RssTimeline is made before the process starts and finished while it still
 * lives, because the figures are read from the running process. A run that never got ready comes
 * back as nullopt and turns into a "not measured" line, and the worst ratio decides the closing
 * verdict.
 */
#include "idle_memory.h"

#include "instance.h"
#include "rss_probe.h"

#include "foundation/preferences/preference_keys.h"
#include "foundation/preferences/preferences_store.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <csignal>

namespace bench {

using namespace std::chrono_literals;

namespace {

// Counted from the first frame or the listening server, not from the launch of the process.
constexpr auto kIdle = 3s;
// Largest ratio of the two peaks that still meets the goal: with a bare window at 100000 KiB,
// 110000 passes and 120000 does not.
constexpr double kGoal = 1.15;

// The memory fields stay -1 until RssTimeline::finish fills them. The runner sets startMs itself,
// since readiness differs between the two programs.
struct Idle {
    long peakKiB = -1;    // VmHWM after the idle time
    long endKiB = -1;     // VmRSS then
    long anonKiB = -1;    // of it private (heap, stacks, images)
    long fileKiB = -1;    // of it mapped files: libraries' pages, fonts
    double peakAtMs = -1; // when the largest VmRSS sample was taken, from the start
    double startMs = 0;
};

// Samples a process's VmRSS every few milliseconds from its start, so the report can say whether
// the peak is a transient of the start or what the process keeps.
class RssTimeline {
public:
    // Takes a function instead of a pid because the process does not exist yet when sampling
    // begins. The timer fires only while the event loop runs, so the measured code has to wait
    // with co_await and not block.
    explicit RssTimeline(std::function<qint64()> pid) : m_pid(std::move(pid)) {
        m_clock.start();
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start();
    }
    void sample() {
        const qint64 pid = m_pid();
        // QProcess gives 0 before the start and after the exit; such ticks leave the peak alone.
        if (pid <= 0)
            return;
        const long rss = statusKiB(pid, "VmRSS");
        // Strictly greater, so the time kept is that of the first sample to reach the peak: 90000
        // KiB at 200 ms and again at 3000 ms reports 200.
        if (rss > m_peakKiB) {
            m_peakKiB = rss;
            m_peakAtMs = double(m_clock.nsecsElapsed()) / 1e6;
        }
    }
    // The figures once the idle time is over, read before the process ends.
    void finish(Idle& idle) {
        sample();
        m_timer.stop();
        const qint64 pid = m_pid();
        // The kernel's own high-water mark also holds peaks that fell between two samples, so it
        // can exceed the largest sample that peakAtMs belongs to.
        idle.peakKiB = statusKiB(pid, "VmHWM");
        idle.endKiB = statusKiB(pid, "VmRSS");
        idle.anonKiB = statusKiB(pid, "RssAnon");
        idle.fileKiB = statusKiB(pid, "RssFile");
        idle.peakAtMs = m_peakAtMs;
    }

private:
    std::function<qint64()> m_pid;
    QElapsedTimer m_clock;
    QTimer m_timer;
    long m_peakKiB = -1;
    double m_peakAtMs = -1;
};

// The bare window until its first frame, then idle; nothing when it did not draw.
QCoro::Task<std::optional<Idle>> bareWindow(QString display) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    // The instance runs without a session bus by default too, so neither side of the comparison
    // carries the memory of a bus connection.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(process);
    QElapsedTimer clock;
    clock.start();
    // Declared after the process it refers to, so it is destroyed first and no tick reaches a dead
    // QProcess. Clock and timeline both begin before the launch, which puts program loading inside
    // the figures.
    RssTimeline timeline([&process] { return process.processId(); });
    process.start(binPath(QStringLiteral("bare_window")));
    auto watched = qCoro(process);
    QByteArray output;
    // The output is gathered before it is searched, since the marker may arrive split over two
    // reads. The 20 s limit holds for each wait, not for the whole loop.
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
        // Has to come before terminate(): an ended process has no memory figures left to read.
        timeline.finish(figures);
        idle = figures;
    } else {
        std::printf("bare window did not draw: %s\n", output.constData());
    }
    process.terminate();
    // A window that outlasts these 5 s is killed by the destructor of QProcess when the coroutine
    // ends.
    co_await watched.waitForFinished(5s);
    co_return idle;
}

// The display and the preferences must be set beforehand, as they take effect at the start. The
// exit code of stop() is not looked at, because the figures have been read by then.
QCoro::Task<std::optional<Idle>> wholeInstance(Instance& instance) {
    QElapsedTimer clock;
    clock.start();
    RssTimeline timeline([&instance] { return instance.pid(); });
    if (!co_await instance.start())
        co_return std::nullopt;
    Idle figures;
    figures.startMs = double(clock.nsecsElapsed()) / 1e6;
    co_await QCoro::sleepFor(kIdle);
    timeline.finish(figures);
    co_await instance.stop();
    co_return figures;
}

QString describe(const Idle& idle) {
    return QStringLiteral("%1 KiB (largest sample at %2 ms, %3 KiB at the end: %4 anonymous, %5 "
                          "file-backed)")
        .arg(idle.peakKiB)
        .arg(idle.peakAtMs, 0, 'f', 0)
        .arg(idle.endKiB)
        .arg(idle.anonKiB)
        .arg(idle.fileKiB);
}

// Called between runs, while no process of the instance is up; the write is awaited so that the
// next start comes after it.
QCoro::Task<> setWelcomeCompleted(const Instance& instance, bool completed) {
    auto store = gp::PreferencesStore::open(instance.preferencesPath());
    co_await store->setBool(QString::fromLatin1(gp::prefkeys::welcomeCompleted), completed);
}

} // namespace

QCoro::Task<QStringList> measureIdleMemory(QString root, int port) {
    QStringList lines{
        QStringLiteral(
            "idle memory: peak resident (VmHWM) %1 s after the start, window shown on the home "
            "page (the first run's welcome completed); "
            "start: the instance to its listening server, the bare window to its first frame")
            .arg(std::chrono::seconds(kIdle).count())};
    Instance instance(QStringLiteral("Idle"), root, port);
    if (!co_await instance.makeIdentity()) {
        lines << QStringLiteral("  not measured: the idle instance did not make its identity");
        co_return lines;
    }
    // Set only now, so the run that made the identity stayed hidden. That run also keeps the
    // making of the identity out of the measured starts.
    instance.setStartHidden(false);
    XDisplay x;
    const bool haveX = co_await x.start(1280, 800);
    double worst = 0;
    // Tells "nothing measured" from a good result: worst would still be 0 then and would pass as
    // met.
    bool measured = false;
    // An empty name means offscreen, and "-" stands for an Xvfb that did not start, so that its
    // absence gets a line in the report.
    for (const QString& display : {QString(), haveX ? x.name() : QStringLiteral("-")}) {
        const QString where =
            display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("Xvfb");
        if (display == QLatin1String("-")) {
            lines << QStringLiteral("  %1: not measured (no Xvfb display)").arg(where);
            continue;
        }
        instance.setDisplay(display);
        // The first run shows the welcome pages over the home; measured for the record only.
        co_await setWelcomeCompleted(instance, false);
        // A failed first run only drops its own line further down; the goal's comparison does not
        // depend on it.
        const auto firstRun = co_await wholeInstance(instance);
        co_await setWelcomeCompleted(instance, true);
        const auto bare = co_await bareWindow(display);
        const auto whole = co_await wholeInstance(instance);
        if (!bare || !whole) {
            lines << QStringLiteral("  %1: not measured (%2 did not start)")
                         .arg(where, bare ? QStringLiteral("the instance")
                                          : QStringLiteral("the bare window"));
            continue;
        }
        const double ratio = double(whole->peakKiB) / double(bare->peakKiB);
        // The worse display counts: 1.10 offscreen and 1.20 under Xvfb give 1.20, which misses the
        // goal. If just one display was measured, it decides alone.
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
        lines << QStringLiteral("    instance %1; bare window %2")
                     .arg(describe(*whole), describe(*bare));
        if (firstRun)
            lines << QStringLiteral("    first run (welcome pages over the home), not the goal's "
                                    "figure: %1, %2x")
                         .arg(describe(*firstRun))
                         .arg(double(firstRun->peakKiB) / double(bare->peakKiB), 0, 'f', 2);
    }
    lines << QStringLiteral("  idle memory at most %1x the bare window: %2")
                 .arg(kGoal)
                 .arg(!measured        ? QStringLiteral("not measured")
                      : worst <= kGoal ? QStringLiteral("met")
                                       : QStringLiteral("NOT met"));
    co_return lines;
}

} // namespace bench
