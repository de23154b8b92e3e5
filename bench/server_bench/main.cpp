// Benchmark of the HTTPS server on loopback, inside a network namespace of its own: info
// throughput and latency over one and over 50 kept-alive connections, 429 answers per second
// under a flood from one address, and the server's memory with 200 idle TLS connections and with
// 100 clients each sending a body one byte over the limit; a paired peer's latency and the
// server's memory under a handshake flood and under bodies that trickle. The clients run in a
// child process.

#include "bench_client.h"

#include "foundation/logging/logger.h"
#include "foundation/providers/core_providers.h"
#include "peer_link/server/server_notifier.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace gp;

namespace {
bool enterOwnNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

ServerIdentity makeIdentity() {
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("k"),
                   "-out", dir.filePath("c"), "-days", "2", "-subj", "/CN=Glanceport Bench"});
    openssl.waitForFinished(60000);
    QFile cert(dir.filePath("c")), key(dir.filePath("k"));
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    ServerIdentity identity{cert.readAll(), key.readAll(), {}};
    identity.fingerprint = QString::fromLatin1(
        QSslCertificate(identity.certificatePem).digest(QCryptographicHash::Sha1).toHex());
    return identity;
}

// The rate limiter's clock, sped up a millionfold for the throughput runs so that the limit of
// 60 a minute does not turn them into a measure of 429 answers.
class FastClock final : public Clock {
public:
    TimePoint now() const override {
        return m_start + (std::chrono::steady_clock::now() - m_start) * 1'000'000;
    }

private:
    TimePoint m_start = std::chrono::steady_clock::now();
};

long statusKiB(const char* field) {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')[0]
                .toLong();
    return -1;
}

long cpuMs() {
    QFile stat("/proc/self/stat");
    stat.open(QIODevice::ReadOnly);
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toLong() + fields.value(12).toLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

void resetPeakMemory() {
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs the client in a child process; returns its result line. With `untilReady`, measures
// while the client holds its connections and ends it afterwards.
QString runClient(const QStringList& args, const std::function<void()>& whileReady = {}) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QString result;
    QEventLoop loop;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith("ready")) {
                result = line;
                if (whileReady)
                    whileReady();
                child.kill();
            } else if (line.startsWith("result")) {
                result = line;
            }
        }
    });
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--client"} + args);
    loop.exec();
    return result;
}

void print(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<> runBench(ProviderContainer& container) {
    {
        ServerNotifier server(container, std::make_shared<FastClock>());
        co_await server.startServer("Bench", 41283);
        print("info, one kept-alive connection:   " +
              runClient({"sequential", "41283", "5000", "1"}));
        print("info, 50 kept-alive connections:   " +
              runClient({"sequential", "41283", "20000", "50"}));
        co_await server.stopServer();
    }
    ServerNotifier server(container);
    co_await server.startServer("Bench", 41283);
    print("flood from one address (3 s):       " + runClient({"flood", "41283", "3000"}));

    const long base = statusKiB("VmRSS:");
    print(QStringLiteral("server RSS before connections:     %1 KiB").arg(base));
    resetPeakMemory();
    runClient({"idle", "41283", "200"}, [] {
        print(QStringLiteral("200 idle TLS connections:          RSS %1 KiB, peak %2 KiB")
                  .arg(statusKiB("VmRSS:"))
                  .arg(statusKiB("VmHWM:")));
    });
    resetPeakMemory();
    runClient({"overlimit", "41283", "100"}, [] {
        print(QStringLiteral("100 bodies one byte over the limit: RSS %1 KiB, peak %2 KiB")
                  .arg(statusKiB("VmRSS:"))
                  .arg(statusKiB("VmHWM:")));
    });
    co_await server.stopServer();

    // Attacks, each beside a peer's requests on new connections: the peer's latency, and this
    // process's memory and CPU while it runs.
    ServerNotifier attacked(container);
    co_await attacked.startServer("Bench", 41283);
    for (const char* attack : {"handshake-flood", "slow-bodies"}) {
        const long before = statusKiB("VmRSS:");
        const long cpuBefore = cpuMs();
        long peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { peak = std::max(peak, statusKiB("VmRSS:")); });
        sampler.start(100);
        const QString result = runClient({attack, "41283", "8000"});
        sampler.stop();
        print(QStringLiteral("%1 (8 s): %2; server RSS before %3 KiB, peak %4 KiB, after %5 KiB, "
                             "CPU %6 ms")
                  .arg(QLatin1String(attack))
                  .arg(result)
                  .arg(before)
                  .arg(peak)
                  .arg(statusKiB("VmRSS:"))
                  .arg(cpuMs() - cpuBefore));
    }
    co_await attacked.stopServer();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--client"))
        return bench::runClient(args.mid(1));
    if (!enterOwnNetworkNamespace()) {
        std::fprintf(stderr, "server_bench needs a network namespace of its own (run as root)\n");
        return 1;
    }
    logging::setRootLevel(LogLevel::warning());
    ProviderContainer container;
    container.override<ServerIdentityProvider>(std::make_shared<ServerIdentity>(makeIdentity()));
    container.override<DeviceRawInfoProvider>(
        std::make_shared<DeviceInfo>(DeviceInfo{DeviceType::mac, "macOS", 1}));
    int rc = 0;
    QTimer::singleShot(
        0, [&] { QCoro::connect(runBench(container), &app, [] { QCoreApplication::exit(0); }); });
    rc = app.exec();
    return rc;
}
