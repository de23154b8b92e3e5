/*
 * Measures the resident memory of our instance, hidden and shown, and of two anchor tools, then
 * formats the figures as Markdown. measureTrayMemory() goes through two desktops, one without and
 * one with a tray panel, and on each runs the programs strictly one after the other. Every run
 * starts its program, lets a Sampler poll it until the run time is over, takes the figures while
 * the processes still live and then ends them. A run that fails yields no figures, and the
 * printing functions show or skip the gap instead of giving up. The delay to the first frame is
 * timed in separate starts.
 */
#include "tray_memory.h"

#include "instance.h"
#include "memory_map.h"
#include "rss_probe.h"
#include "tray_desktop.h"

#include "composition/instance_channel.h"
#include "foundation/preferences/preference_keys.h"
#include "foundation/preferences/preferences_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroLocalSocket>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <functional>

namespace bench {

using namespace std::chrono_literals;

namespace {

// Counted from the clock each run starts, so the start-up work lies inside it. The first line of
// the report prints the same value.
constexpr auto kRunTime = 10s;
constexpr double kHiddenGoal = 0.75; // at most this much of the flameshot daemon
constexpr double kShownGoal = 0.35;  // at most this much of the kdeconnect pair
// Held against the slowest of the kShowRuns starts, not against their mean.
constexpr double kShowGoalMs = 150;
constexpr int kShowRuns = 3;

// A value of -1 means not taken, which mib() prints as a dash. The sizes are plain sums over
// processes, so a page shared by two processes of one run counts twice.
struct Figures {
    long peakKiB = -1;     // VmHWM, summed over the processes of a run
    long peakAnonKiB = -1; // the split of the largest sampled VmRSS
    long peakFileKiB = -1;
    long endKiB = -1;
    long endAnonKiB = -1;
    long endFileKiB = -1;
    long threads = 0;
    MemoryMap map;
};

// Samples the summed resident size of a run's processes every few milliseconds, so the split
// at the peak is known; the kernel's peak of each process is read at the end.
class Sampler {
public:
    // The process ids come from a function asked anew at each sample, because a sampler may be
    // created before its program has an id. The timer calls back into this object and needs a
    // running event loop, so a run must wait with co_await and never block.
    explicit Sampler(std::function<QList<qint64>()> pids) : m_pids(std::move(pids)) {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start();
    }

    // Must be called while the processes are still running, since their entries under /proc vanish
    // when they exit. The extra sample at the start makes sure there is a split even if the timer
    // never fired.
    Figures finish() {
        sample();
        m_timer.stop();
        Figures figures;
        figures.peakAnonKiB = m_peakAnon;
        figures.peakFileKiB = m_peakFile;
        // The sums start from zero here, as the -1 that stands for "not taken" would make each
        // total one too small.
        figures.peakKiB = figures.endKiB = figures.endAnonKiB = figures.endFileKiB = 0;
        for (const qint64 pid : m_pids()) {
            // The kernel keeps this peak for each process, so it also catches spikes between two
            // samples. Processes may peak at different moments: with 40 MiB and 60 MiB the sum is
            // 100 MiB even if they never held that much together. The sampled split therefore need
            // not add up to this peak.
            figures.peakKiB += statusKiB(pid, "VmHWM");
            figures.endKiB += statusKiB(pid, "VmRSS");
            figures.endAnonKiB += statusKiB(pid, "RssAnon");
            figures.endFileKiB += statusKiB(pid, "RssFile");
            figures.threads += statusKiB(pid, "Threads");
            figures.map += readMemoryMap(pid);
        }
        return figures;
    }

private:
    void sample() {
        long rss = 0;
        long anon = 0;
        long file = 0;
        for (const qint64 pid : m_pids()) {
            // A negative reading, as for a value that could not be read, counts as nothing instead
            // of lowering the sum.
            rss += std::max(0L, statusKiB(pid, "VmRSS"));
            anon += std::max(0L, statusKiB(pid, "RssAnon"));
            file += std::max(0L, statusKiB(pid, "RssFile"));
        }
        // The three values are replaced together, so the split belongs to the same sample as the
        // highest total. The peak starts at -1, so even a first sample of zero is recorded.
        if (rss > m_peak) {
            m_peak = rss;
            m_peakAnon = anon;
            m_peakFile = file;
        }
    }

    std::function<QList<qint64>()> m_pids;
    QTimer m_timer;
    long m_peak = -1;
    long m_peakAnon = -1;
    long m_peakFile = -1;
};

// One decimal, so 1536 KiB prints as 1.5.
QString mib(long kib) { return kib < 0 ? QStringLiteral("-") : QString::number(kib / 1024.0, 'f', 1); }

// Only the plus needs adding, since a negative number brings its own sign: 2048 gives +2.0, -512
// gives -0.5 and zero gives 0.0.
QString signedMib(long kib) {
    return (kib > 0 ? QStringLiteral("+") : QString()) + QString::number(kib / 1024.0, 'f', 1);
}

// Sleeps only for what is left of the total: when starting took 2 s of 10 s, it waits 8 s. If the
// time is already over it returns at once.
QCoro::Task<> sleepUntil(const QElapsedTimer& started, std::chrono::milliseconds total) {
    const auto left = total - std::chrono::milliseconds(started.elapsed());
    if (left > 0ms)
        co_await QCoro::sleepFor(left);
}

// A home of its own for an anchor program, with the XDG folders under it.
QProcessEnvironment anchorEnvironment(const TrayDesktop& desktop, const QString& home) {
    for (const char* sub : {"/.config", "/.local/share", "/.cache", "/run"})
        QDir().mkpath(home + QLatin1String(sub));
    // The XDG rules ask for a runtime folder that only its owner can enter, and programs may warn
    // about or refuse any other.
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto env = desktop.environment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    // Makes Qt programs use X11, so they open their windows on the Xvfb display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Returns without waiting for the start, so the caller has to await it and check. Output goes to
// the null device, so nothing piles up in this process while its memory use is not the point.
std::unique_ptr<QProcess> startProgram(const QString& program, const QProcessEnvironment& env) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    endWithParent(*process);
    process->start(program, {});
    return process;
}

// The settings have to be in place before start(), since a process gets its environment and
// arguments when it is launched. The same Instance serves the hidden and the shown run, so each
// call sets all three again.
QCoro::Task<std::optional<Figures>> glanceport(Instance& instance, const TrayDesktop& desktop,
                                               bool hidden) {
    instance.setDisplay(desktop.display());
    instance.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.sessionBus());
    instance.setStartHidden(hidden);
    QElapsedTimer started;
    started.start();
    // Created before the start so that the start-up peak is sampled too; the id is looked up at
    // each tick.
    Sampler sampler([&instance] { return QList<qint64>{instance.pid()}; });
    if (!co_await instance.start())
        co_return std::nullopt;
    co_await sleepUntil(started, kRunTime);
    // Taken before stop(), while the process can still be read.
    const Figures figures = sampler.finish();
    co_await instance.stop();
    co_return figures;
}

// Gives no figures when flameshot is not installed, does not start or has ended before the run
// time is over.
QCoro::Task<std::optional<Figures>> flameshot(const TrayDesktop& desktop, QString home) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("flameshot"));
    if (program.isEmpty())
        co_return std::nullopt;
    QElapsedTimer started;
    started.start();
    auto process = startProgram(program, anchorEnvironment(desktop, home));
    QProcess* raw = process.get();
    // The sampler holds a plain pointer. It is declared after the process and so destroyed before
    // it, which keeps the pointer valid for each tick.
    Sampler sampler([raw] { return QList<qint64>{raw->processId()}; });
    if (!co_await qCoro(*process).waitForStarted(10s))
        co_return std::nullopt;
    co_await sleepUntil(started, kRunTime);
    std::optional<Figures> figures;
    // A program that died early would leave nothing to read, so it is reported as not measured
    // instead of as very small.
    if (process->state() == QProcess::Running)
        figures = sampler.finish();
    co_await endProcess(*process, 5s);
    co_return figures;
}

// The daemon is looked for in fixed places, as libexec folders are normally not on the search
// path. The first executable match wins; an empty result means not installed.
QString kdeconnectDaemonPath() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libexec/kdeconnectd",
                             "/usr/libexec/kdeconnectd", "/usr/lib/libexec/kdeconnectd"})
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    return QString();
}

// The daemon, then its window once the daemon owns its name on the bus (the window would
// otherwise ask the bus to start one, which this bus does not do).
QCoro::Task<std::optional<Figures>> kdeconnect(const TrayDesktop& desktop, QString home) {
    // Both parts are needed, as the shown instance is compared with their sum.
    const QString daemonPath = kdeconnectDaemonPath();
    const QString appPath = QStandardPaths::findExecutable(QStringLiteral("kdeconnect-app"));
    if (daemonPath.isEmpty() || appPath.isEmpty())
        co_return std::nullopt;
    const auto env = anchorEnvironment(desktop, home);
    auto daemon = startProgram(daemonPath, env);
    if (!co_await qCoro(*daemon).waitForStarted(10s))
        co_return std::nullopt;
    // A private connection to the bench's own bus, under a name of its own, because the default
    // session bus of this process is a different one.
    QDBusConnection bus =
        QDBusConnection::connectToBus(desktop.sessionBus(), QStringLiteral("tray-bench"));
    bool registered = false;
    // Up to 200 tries with 50 ms between them, about ten seconds. The loop also ends as soon as
    // the daemon exits, since its name can then no longer appear.
    for (int i = 0; i < 200 && !registered && daemon->state() == QProcess::Running; ++i) {
        registered = bus.isConnected() &&
                     bus.interface()->isServiceRegistered(QStringLiteral("org.kde.kdeconnect"));
        if (!registered)
            co_await QCoro::sleepFor(50ms);
    }
    // Qt keeps connections by name for the whole process. Left in place, this one would be handed
    // out again for the next desktop, whose bus has another address.
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-bench"));
    if (!registered) {
        co_await endProcess(*daemon, 5s);
        co_return std::nullopt;
    }
    // The clock starts with the window, so the daemon has already been running for a while and its
    // own start-up lies outside the run time. Its kernel peak still covers that start-up.
    QElapsedTimer started;
    started.start();
    auto app = startProgram(appPath, env);
    QProcess* rawDaemon = daemon.get();
    QProcess* rawApp = app.get();
    Sampler sampler([rawDaemon, rawApp] {
        return QList<qint64>{rawDaemon->processId(), rawApp->processId()};
    });
    std::optional<Figures> figures;
    if (co_await qCoro(*app).waitForStarted(10s)) {
        co_await sleepUntil(started, kRunTime);
        // Both must have lasted to the end, or the sum would describe only half of the pair.
        if (app->state() == QProcess::Running && daemon->state() == QProcess::Running)
            figures = sampler.finish();
    }
    // The window goes first, so it does not see its daemon disappear while it is still running.
    co_await endProcess(*app, 5s);
    co_await endProcess(*daemon, 5s);
    co_return figures;
}

// The path of the instance's local channel, as the instance computes it from its own runtime
// folder.
QString channelPathOf(const Instance& instance) {
    // The variable is changed for this whole process, so it is put back before returning. Nothing
    // is awaited in between, so no other coroutine can run with the changed value.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", (instance.home() + QStringLiteral("/run")).toUtf8());
    const QString path = gp::instanceChannelPath(instance.home() +
                                                 QStringLiteral("/.config/glanceport/instance.lock"));
    qputenv("XDG_RUNTIME_DIR", saved);
    return path;
}

// From the show request on the local channel (what a second start sends) to the first frame
// the window renders, as the scene graph's frame log reports it (a line for every frame
// swapped, from either render loop); -1 when no frame came.
QCoro::Task<double> firstShow(Instance& instance, const TrayDesktop& desktop) {
    instance.setDisplay(desktop.display());
    instance.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.sessionBus());
    instance.setEnvironmentValue(QStringLiteral("QT_LOGGING_RULES"),
                                 QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    instance.setStartHidden(true);
    double ms = -1;
    if (co_await instance.start()) {
        // Past the start-up tasks, as a request at any later time would find it.
        co_await QCoro::sleepFor(3s);
        // Remembers where the log ends now, so that only a frame reported after the request
        // counts.
        const qsizetype from = instance.output().size();
        QLocalSocket socket;
        socket.connectToServer(channelPathOf(instance));
        if (co_await qCoro(socket).waitForConnected(2s)) {
            // Started once the connection stands, so connecting is not part of the time. The
            // request is written right after it.
            QElapsedTimer clock;
            clock.start();
            socket.write("show\n");
            if (co_await instance.waitForOutput("rendered", from, 10s))
                ms = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    // The instance is used again for later runs, so the frame log rule is replaced here whether or
    // not a frame came.
    instance.setEnvironmentValue(QStringLiteral("QT_LOGGING_RULES"), QString());
    co_await instance.stop();
    co_return ms;
}

// Compares the summed kernel peaks. With 30 MiB against 50 MiB the ratio is 0.60, which meets a
// goal of 0.75; a ratio equal to the goal also counts as met.
QString ratioLine(const QString& what, const Figures& ours, const Figures& anchor, double goal) {
    const double ratio = double(ours.peakKiB) / double(anchor.peakKiB);
    return QStringLiteral("- %1: %2 / %3 MiB = %4x (goal at most %5x: %6)")
        .arg(what, mib(ours.peakKiB), mib(anchor.peakKiB))
        .arg(ratio, 0, 'f', 2)
        .arg(goal)
        .arg(ratio <= goal ? QStringLiteral("met") : QStringLiteral("NOT met"));
}

// One measured program as the tables show it; without figures it keeps its place and is marked as
// not measured.
struct Column {
    QString name;
    std::optional<Figures> figures;
};

// A column without figures still gets a row with the same number of cells, so the Markdown table
// stays whole.
void printSetup(QStringList& lines, const QList<Column>& columns) {
    lines << QStringLiteral("| process | peak MiB | at the peak: anonymous / file-backed | at the "
                            "end MiB | at the end: anonymous / file-backed | threads |")
          << QStringLiteral("|---|---|---|---|---|---|");
    for (const Column& column : columns) {
        if (!column.figures) {
            lines << QStringLiteral("| %1 | not measured | | | | |").arg(column.name);
            continue;
        }
        const Figures& f = *column.figures;
        lines << QStringLiteral("| %1 | %2 | %3 / %4 | %5 | %6 / %7 | %8 |")
                     .arg(column.name, mib(f.peakKiB), mib(f.peakAnonKiB), mib(f.peakFileKiB),
                          mib(f.endKiB), mib(f.endAnonKiB), mib(f.endFileKiB))
                     .arg(f.threads);
    }
}

// Turns the table round: one row for each memory group and one column for each program, so the
// same group can be read across the programs.
void printWhere(QStringList& lines, const QList<Column>& columns) {
    QString header = QStringLiteral("| resident at the end, MiB |");
    QString rule = QStringLiteral("|---|");
    for (const Column& column : columns) {
        header += QLatin1Char(' ') + column.name + QStringLiteral(" |");
        rule += QStringLiteral("---|");
    }
    // The differences are taken by position: column 0 minus 2 and column 1 minus 3. They appear
    // only when all four runs gave figures, since a missing one would turn a whole size into a
    // difference.
    const bool differences = columns.size() == 4 && columns[0].figures && columns[1].figures &&
                             columns[2].figures && columns[3].figures;
    if (differences) {
        header += QStringLiteral(" hidden - flameshot | shown - kdeconnect |");
        rule += QStringLiteral("---|---|");
    }
    lines << header << rule;
    for (const QString& group : MemoryMap::groupNames()) {
        QString row = QStringLiteral("| ") + group + QStringLiteral(" |");
        bool any = false;
        for (const Column& column : columns) {
            const long kib = column.figures ? column.figures->map.group(group) : 0;
            any = any || kib > 0;
            row += QLatin1Char(' ') + mib(kib) + QStringLiteral(" |");
        }
        if (differences)
            row += QStringLiteral(" %1 | %2 |")
                       .arg(signedMib(columns[0].figures->map.group(group) -
                                      columns[2].figures->map.group(group)),
                            signedMib(columns[1].figures->map.group(group) -
                                      columns[3].figures->map.group(group)));
        // A group that is zero for all the programs is left out. A program without figures counts
        // as zero here, so it neither keeps a row nor removes one.
        if (any)
            lines << row;
    }
}

// Adds two lines for one program, the largest mappings and the thread names, or none when it was
// not measured. The names are sorted on a copy, so two reports can be compared line by line.
void printLargest(QStringList& lines, const Column& column) {
    if (!column.figures)
        return;
    QStringList parts;
    for (const auto& [name, kib] : column.figures->map.largest)
        parts << QStringLiteral("%1 %2").arg(name, mib(kib));
    lines << QStringLiteral("- largest mappings, %1 (MiB): %2").arg(column.name, parts.join(QStringLiteral(", ")));
    QStringList names = column.figures->map.threadNames;
    names.sort();
    lines << QStringLiteral("- threads, %1: %2").arg(column.name, names.join(QStringLiteral(", ")));
}

QCoro::Task<> setWelcomeCompleted(const Instance& instance) {
    auto store = gp::PreferencesStore::open(instance.preferencesPath());
    co_await store->setBool(QString::fromLatin1(gp::prefkeys::welcomeCompleted), true);
}

} // namespace

// Failures are written into the returned lines and do not stop the rest, except that without an
// identity there is nothing to run. The instance keeps one home and port for both desktops, which
// works because each run is stopped before the next one starts.
QCoro::Task<QStringList> measureTrayMemory(QString root, int port) {
    QStringList lines{QStringLiteral(
        "tray memory: each program for %1 s from its start, one after the other on one Xvfb "
        "display with openbox and a private session bus that starts nothing; peak = VmHWM")
                          .arg(std::chrono::seconds(kRunTime).count())};
    Instance instance(QStringLiteral("Tray"), root, port);
    if (!co_await instance.makeIdentity()) {
        lines << QStringLiteral("  not measured: the instance did not make its identity");
        co_return lines;
    }
    // Stored before the first start, so all the runs begin with the same preference.
    co_await setWelcomeCompleted(instance);
    for (const bool panel : {false, true}) {
        const QString setup = panel ? QStringLiteral("with an XEmbed tray panel (trayer)")
                                    : QStringLiteral("without a tray panel");
        lines << QString() << QStringLiteral("### ") + setup;
        // Lives for one pass of the loop; leaving the pass, also by continue, ends its programs
        // before the next desktop starts.
        TrayDesktop desktop(root + (panel ? QStringLiteral("/desktop-panel")
                                          : QStringLiteral("/desktop-bare")));
        if (!co_await desktop.start(panel)) {
            lines << QStringLiteral("not measured: ") + desktop.error();
            continue;
        }
        // The anchors get a separate home for each desktop, so settings left by the first pass do
        // not change the second.
        const QString homes = root + (panel ? QStringLiteral("/panel-") : QStringLiteral("/bare-"));
        // g++ 12 [awaited-temporaries]
        const std::optional<Figures> hidden = co_await glanceport(instance, desktop, true);
        const std::optional<Figures> shown = co_await glanceport(instance, desktop, false);
        const std::optional<Figures> tool = co_await flameshot(desktop, homes + QStringLiteral("flameshot"));
        const std::optional<Figures> pair =
            co_await kdeconnect(desktop, homes + QStringLiteral("kdeconnect"));
        // The order matters: the ratios and printWhere() pick the programs by their index.
        const QList<Column> columns{{QStringLiteral("hidden (-startup)"), hidden},
                                    {QStringLiteral("window shown"), shown},
                                    {QStringLiteral("flameshot"), tool},
                                    {QStringLiteral("kdeconnectd + kdeconnect-app"), pair}};
        printSetup(lines, columns);
        lines << QString();
        // A ratio needs both sides; if either is missing the line is left out.
        if (columns[0].figures && columns[2].figures)
            lines << ratioLine(QStringLiteral("hidden / flameshot"), *columns[0].figures,
                               *columns[2].figures, kHiddenGoal);
        if (columns[1].figures && columns[3].figures)
            lines << ratioLine(QStringLiteral("shown / kdeconnect pair"), *columns[1].figures,
                               *columns[3].figures, kShownGoal);
        QStringList shows;
        double worst = 0;
        for (int i = 0; i < kShowRuns; ++i) {
            const double ms = co_await firstShow(instance, desktop);
            shows << (ms < 0 ? QStringLiteral("no frame") : QString::number(ms, 'f', 0));
            // A start without a frame sets the worst to a huge value that later starts cannot
            // lower: no frame, 80, 90 still ends as NOT met.
            worst = ms < 0 ? 1e9 : std::max(worst, ms);
        }
        lines << QStringLiteral("- first show after a hidden start, show request to the first "
                                "frame: %1 ms (goal at most %2 ms: %3)")
                     .arg(shows.join(QStringLiteral(", ")))
                     .arg(kShowGoalMs)
                     .arg(worst <= kShowGoalMs ? QStringLiteral("met") : QStringLiteral("NOT met"));
        lines << QString();
        printWhere(lines, columns);
        lines << QString();
        printLargest(lines, columns[0]);
        printLargest(lines, columns[1]);
        printLargest(lines, columns[2]);
    }
    co_return lines;
}

} // namespace bench
