// Benchmark of an office: N whole instances in network namespaces of its own, joined on one
// bridge (multicast flooded, no mDNS daemon). For each N it prints the time until every
// instance lists all N - 1 others, the idle cost once they do (CPU per instance, resident
// memory, packets per second into the bridge), the storm after a second address reaches
// every instance at once (its peak second and the time until every list is complete again),
// and, with --watch-minutes, whether the lists are still complete after that long.
//
// Usage: office_bench [--watch-minutes M] [--idle-seconds S] [--program PATH] [N ...]
//        (N default 10 50 100 150; PATH: the glanceport to run, by default the build's own; a
//        copy elsewhere keeps a long run going while the build tree is rebuilt.)
// Heavy: each instance is a whole process; 150 need about 13 GB. Not run as a test.
// The starts of many instances on one machine load every core for a while, which a real
// office (a machine each) does not see: the time to complete lists is also given from when
// the instances together use less than half a core again. Idle is the heartbeats' steady
// pace, measured over one of their intervals once the first one has passed.

#include "support/e2e_instances.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace gp::test;

namespace {

QString memberName(int i) {
    return QStringLiteral("m") + QChar(QLatin1Char(char('a' + i / 26))) +
           QChar(QLatin1Char(char('a' + i % 26)));
}
QString firstAddress(int i) {
    return QStringLiteral("10.93.0.%1").arg(2 + i);
}
QString secondAddress(int i) {
    return QStringLiteral("10.93.1.%1").arg(2 + i);
}

struct Office {
    std::unique_ptr<NamespaceGroup> net;
    std::vector<std::unique_ptr<Instance>> instances;
    QList<QProcess*> processes;

    int completeLists() const {
        int complete = 0;
        for (const auto& instance : instances)
            complete +=
                listedAddresses(instance->output()).size() == qsizetype(instances.size() - 1);
        return complete;
    }
    // Frames that the members sent into the bridge so far.
    qint64 bridgePackets() const {
        const ToolResult shown = runTool("ip", {"-n", net->of("hub"), "-s", "-j", "link", "show"});
        qint64 packets = 0;
        for (const QJsonValue& link : QJsonDocument::fromJson(shown.output).array()) {
            const QJsonObject object = link.toObject();
            if (object.value("ifname").toString().startsWith("br-"))
                packets += object.value("stats64")
                               .toObject()
                               .value("rx")
                               .toObject()
                               .value("packets")
                               .toInteger();
        }
        return packets;
    }
    // CPU time (user and system, in clock ticks) and resident KiB of all instances.
    std::pair<qint64, qint64> usage() const {
        qint64 ticks = 0, resident = 0;
        for (const auto& instance : instances) {
            const QString pid = QString::number(instance->process()->processId());
            QFile stat("/proc/" + pid + "/stat");
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 12)
                    ticks += fields[11].toLongLong() + fields[12].toLongLong();
            }
            QFile status("/proc/" + pid + "/status");
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        resident += line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return {ticks, resident};
    }
    // Runs the event loop until every list is complete; the time it took in ms, or -1.
    qint64 untilComplete(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        const int n = int(instances.size());
        if (!waitUntil([&] { return completeLists() == n; }, timeoutMs, processes))
            return -1;
        return clock.elapsed();
    }
};

void bench(int n, int idleSeconds, int watchMinutes, const QString& program) {
    Office office;
    QList<NamespaceGroup::Member> members;
    for (int i = 0; i < n; ++i)
        members.append({memberName(i), firstAddress(i)});
    office.net = std::make_unique<NamespaceGroup>(members);
    if (!office.net->isReady()) {
        std::printf("N=%d: namespaces cannot be made: %s\n", n, qPrintable(office.net->error()));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i) {
        office.instances.push_back(
            program.isEmpty()
                ? std::make_unique<Instance>(memberName(i), office.net->of(memberName(i)))
                : std::make_unique<Instance>(memberName(i), office.net->of(memberName(i)),
                                             program));
        office.instances.back()->launch({});
        office.processes << office.instances.back()->process();
    }
    for (auto& instance : office.instances)
        instance->waitUntilServing();
    const qint64 serving = clock.elapsed();
    // Until the starts' load has settled, noting when the lists were first all complete.
    qint64 firstComplete = -1;
    qint64 ticks = office.usage().first;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    while (clock.elapsed() < 900000) {
        waitUntil([] { return false; }, 1000, office.processes);
        if (firstComplete < 0 && office.completeLists() == n)
            firstComplete = clock.elapsed();
        const qint64 now = office.usage().first;
        const bool quiet = double(now - ticks) / tick < 0.5;
        ticks = now;
        if (quiet)
            break;
    }
    const qint64 settled = clock.elapsed();
    if (firstComplete < 0 && office.untilComplete(600000) >= 0)
        firstComplete = clock.elapsed();
    const qint64 complete = firstComplete < 0 ? -1 : firstComplete - serving;
    const qint64 sinceStart = firstComplete;

    // Idle: the heartbeats' steady pace. Every instance announces itself at least every 90 s,
    // so each device counts as heard lately, and such devices are asked every 180 s, or every
    // 3.75 s per listed device beyond 48 of them: the window opens once the first of those
    // intervals has passed since the lists were complete and lasts one interval, unless told.
    const qint64 interval = std::max<qint64>(180000, qint64(n - 1) * 3750);
    if (const qint64 left = sinceStart + interval + 30000 - clock.elapsed(); left > 0)
        waitUntil([] { return false; }, int(left), office.processes);
    if (idleSeconds <= 0)
        idleSeconds = int(interval / 1000);
    const auto [ticksBefore, residentBefore] = office.usage();
    const qint64 packetsBefore = office.bridgePackets();
    waitUntil([] { return false; }, idleSeconds * 1000, office.processes);
    const auto [ticksAfter, resident] = office.usage();
    const qint64 packetsAfter = office.bridgePackets();
    const double cpuPercent =
        100.0 * double(ticksAfter - ticksBefore) / double(::sysconf(_SC_CLK_TCK)) / idleSeconds / n;
    const double idlePackets = double(packetsAfter - packetsBefore) / idleSeconds;

    // The storm: a second address on every instance at once.
    for (int i = 0; i < n; ++i)
        runTool("ip", {"-n", office.net->of(memberName(i)), "addr", "add", secondAddress(i) + "/24",
                       "dev", NamespaceGroup::interfaceOf(memberName(i))});
    QElapsedTimer storm;
    storm.start();
    qint64 last = office.bridgePackets(), peak = 0, total = 0;
    qint64 stormComplete = -1;
    for (int second = 0; second < 120; ++second) {
        waitUntil([] { return false; }, 1000, office.processes);
        const qint64 now = office.bridgePackets();
        peak = std::max(peak, now - last);
        total += now - last;
        last = now;
        if (stormComplete < 0 && second >= 10 && office.completeLists() == n)
            stormComplete = storm.elapsed();
    }
    std::printf("N=%d: serving after %lld ms; lists complete %lld ms later (%lld ms after the "
                "first start; -1: not within 10 min); the starts' load settled %lld ms after the "
                "first start, so complete %lld ms after it settled (0 or less: before)\n",
                n, static_cast<long long>(serving), static_cast<long long>(complete),
                static_cast<long long>(sinceStart), static_cast<long long>(settled),
                static_cast<long long>(sinceStart < 0 ? -1 : sinceStart - settled));
    std::printf("  idle over %d s: %.2f %% CPU per instance, %lld KiB resident per instance, "
                "%.0f packets/s into the bridge\n",
                idleSeconds, cpuPercent, static_cast<long long>(resident / n), idlePackets);
    std::printf("  network change everywhere: peak second %lld packets (%.1fx idle), %lld in "
                "120 s; lists complete %s (%d of %d now)\n",
                static_cast<long long>(peak), idlePackets > 0 ? double(peak) / idlePackets : 0.0,
                static_cast<long long>(total),
                stormComplete < 0 ? "not within 120 s"
                                  : qPrintable(QString::number(stormComplete) + " ms after it"),
                office.completeLists(), n);
    if (watchMinutes > 0) {
        waitUntil([] { return false; }, watchMinutes * 60000, office.processes);
        std::printf("  after %d more minutes untouched: %d of %d lists complete\n", watchMinutes,
                    office.completeLists(), n);
    }
    std::fflush(stdout);
    for (auto& instance : office.instances)
        instance->stop();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int watchMinutes = 0, idleSeconds = 0;
    QString program;
    QList<int> sizes;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--watch-minutes" && i + 1 < args.size())
            watchMinutes = args[++i].toInt();
        else if (args[i] == "--program" && i + 1 < args.size())
            program = args[++i];
        else if (args[i] == "--idle-seconds" && i + 1 < args.size())
            idleSeconds = std::max(1, args[++i].toInt());
        else if (args[i].toInt() > 1 && args[i].toInt() <= 250)
            sizes << args[i].toInt();
    }
    if (sizes.isEmpty())
        sizes = {10, 50, 100, 150};
    for (int n : sizes)
        bench(n, idleSeconds, watchMinutes, program);
    return 0;
}
