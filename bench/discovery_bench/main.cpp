// Benchmark of discovery by announcement, in two network namespaces of its own joined by a veth
// pair: B sends "G10|<fingerprint>|<port>" to the group; A's listener answers with a hello to a
// fake peer in B holding B's identity and lists it. Prints the median and spread of the time
// from the datagram to "[TCP] Discovered" at A, and the hello's share of it. Between runs an
// exit datagram drops B again, and the next run waits until A's hello for B has ended (one
// datagram-started hello per source address). Then the same for an mDNS publication: the time
// from avahi-publish in B to B's listing at A.

#include "mdns_latency.h"

#include "discovery/multicast/multicast_service.h"
#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/logging/logger.h"
#include "peer_link/client/fingerprint_registry.h"
#include "peer_link/requests/device_probe_service.h"
#include "support/e2e_instances.h"
#include "support/test_env.h"
#include "support/test_identity.h"
#include "support/tls_test_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace gp;
using namespace gp::test;
using namespace std::chrono_literals;

namespace {

constexpr quint16 kGroupPort = 45732;
// The loop makes one run more and drops the first, so percentile() gets 25 values.
constexpr int kRuns = 25;
constexpr int kMdnsRuns = 10;
const QString kAddressA = QStringLiteral("10.201.12.1");
const QString kAddressB = QStringLiteral("10.201.12.2");

// A datagram socket of B that sends to the group out of B's veth.
int groupSender() {
    // A socket keeps the network namespace it was made in, so this must run while the thread is in
    // B; the descriptor can then send for B from elsewhere. The caller closes it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    in_addr out{};
    // Names the outgoing interface by its address, in network byte order as inet_addr gives it.
    // Without this choice the routing table would pick the interface for the group.
    out.s_addr = inet_addr(kAddressB.toLatin1().constData());
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
    return fd;
}

void sendToGroup(int fd, const QByteArray& payload) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kGroupPort);
    group.sin_addr.s_addr = inet_addr("224.0.0.192");
    ::sendto(fd, payload.constData(), size_t(payload.size()), 0,
             reinterpret_cast<sockaddr*>(&group), sizeof group);
}

// Nearest rank on a sorted copy, so the caller's order stays. With 25 values, p = 0.9 gives 0.9 *
// 24 + 0.5 = 22.1, so index 22; p = 0 gives the minimum and p = 1 the maximum. Needs at least one
// value, as size() - 1 wraps at zero.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only daemons of the benchmark's own are reached.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", unreachableBusAddress());
    QApplication app(argc, argv);
    logging::setRootLevel(LogLevel::warning());
    NamespacePair net(kAddressA, kAddressB);
    if (!net.isReady()) {
        std::fprintf(stderr, "network namespaces cannot be made here: %s\n",
                     qPrintable(net.error()));
        return 1;
    }
    const TestIdentity identityA = makeTestIdentity("a"), identityB = makeTestIdentity("b");
    TlsTestServer peer(identityB);
    int sender = -1;
    {
        // The server's listening socket and the sender are made inside this scope so that both
        // belong to B.
        InNamespace b(net.b());
        if (!peer.listen(QHostAddress(kAddressB), 0))
            return 1;
        sender = groupSender();
    }
    peer.setHandler([&](const TlsTestServer::Request&) {
        return TlsTestServer::Reply{
            200, QJsonDocument::fromVariant(QVariantMap{{"alias", "B"},
                                                        {"deviceType", "mac"},
                                                        {"fingerprint", identityB.fingerprint},
                                                        {"port", peer.port()},
                                                        {"version", "G10"}})
                     .toJson()};
    });

    // Stays in force to the end of main, so sockets this thread opens from here on belong to A.
    InNamespace a(net.a());
    auto registry = std::make_shared<FingerprintRegistry>(systemClock());
    NetworkLogNotifier log;
    auto probe = std::make_shared<DeviceProbeService>(DeviceProbeService::Dependencies{
        createHttpClient(5s,
                         TlsIdentity::fromPem(identityA.certificatePem, identityA.privateKeyPem),
                         registry, 5s, 5s),
        registry, identityA.fingerprint, [] { return std::optional<int>(41283); }, &log,
        [&] {
            RegisterDto own;
            own.alias = "A";
            own.fingerprint = identityA.fingerprint;
            own.port = 41283;
            return own;
        }});
    NearbyDevicesNotifier::Dependencies nearbyDeps;
    nearbyDeps.probe = probe;
    nearbyDeps.hello = probe;
    nearbyDeps.networkLog = &log;
    NearbyDevicesNotifier nearby(nearbyDeps);
    MulticastService::Dependencies deps;
    deps.settings = [] {
        SettingsState settings;
        // Must be the port sendToGroup() uses, or the announcements miss the listener.
        settings.multicastPort = kGroupPort;
        return settings;
    };
    deps.serverPort = [] { return std::optional<int>(41283); };
    // The callbacks refer to identityA, nearby and log, which are declared earlier and so are
    // destroyed after the multicast service.
    deps.ownFingerprint = [&] { return identityA.fingerprint; };
    deps.nearby = [&] { return &nearby; };
    deps.networkLog = &log;
    MulticastService multicast(deps);
    bool started = false;
    // The lambda captures nothing and takes what it needs as parameters: those are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement, possibly before the co_await resumes.
    [](MulticastService& m, bool& done) -> QCoro::Task<> {
        co_await m.startMulticastListener();
        done = true;
    }(multicast, started);
    waitUntil([&] { return started; }, 5000, {});
    if (!multicast.isListening())
        return 1;

    QElapsedTimer clock;
    std::optional<qint64> helloAt, discoveredAt;
    // The times hang on the log's wording: a last entry with a known prefix sets its stamp. If the
    // discovery text changes, no stamp is set and the first run ends at its timeout.
    QObject::connect(&log, &NotifierBase::stateChanged, [&] {
        // clear() below can bring this handler an empty log, where last() would have no entry.
        if (log.state().isEmpty())
            return;
        const QString& last = log.state().last().log;
        if (last.startsWith(QLatin1String("[TCP] Sending /HELLO")))
            helloAt = clock.nsecsElapsed();
        else if (last.startsWith(QLatin1String("[TCP] Discovered")))
            discoveredAt = clock.nsecsElapsed();
        if (log.state().size() > 200)
            log.clear();
    });

    const QByteArray announcement =
        ("G10|" + identityB.fingerprint + "|" + QString::number(peer.port())).toUtf8();
    const QByteArray exit = ("G10|" + identityB.fingerprint + "|exit").toUtf8();
    std::vector<double> totals, shares;
    for (int run = 0; run < kRuns + 1; ++run) {
        // Both stamps are emptied before the send, so a run cannot end on the stamp of the one
        // before it. The clock then restarts, so stamps count from just before the datagram
        // leaves.
        helloAt.reset();
        discoveredAt.reset();
        clock.start();
        sendToGroup(sender, announcement);
        if (!waitUntil([&] { return discoveredAt.has_value(); }, 10000, {})) {
            std::fprintf(stderr, "run %d: B was not listed\n", run);
            return 1;
        }
        if (run > 0) { // the first run warms up the client
            totals.push_back(double(*discoveredAt) / 1e6);
            // The part of the time from the hello's start to the listing: a hello logged at 2 ms
            // and a listing at 10 ms give (10 - 2) / 10 = 0.8, printed as 80 %. It is 0 when no
            // hello was logged.
            shares.push_back(helloAt ? double(*discoveredAt - *helloAt) / double(*discoveredAt)
                                     : 0);
        }
        sendToGroup(sender, exit);
        waitUntil(
            [&] { return !nearby.deviceAt(kAddressB) && multicast.datagramHellosInFlight() == 0; },
            5000, {});
    }
    std::printf("announcement to listing over %d runs: median %.2f ms, min %.2f ms, p90 %.2f ms, "
                "max %.2f ms; hello share median %.0f %%\n",
                kRuns, percentile(totals, 0.5), percentile(totals, 0.0), percentile(totals, 0.9),
                percentile(totals, 1.0), 100 * percentile(shares, 0.5));
    ::close(sender);

    // Runs after the datagram figures are printed, so those are out even when the mDNS part fails.
    const std::vector<double> mdns =
        bench::mdnsListingTimes(net, nearby, log, identityA.fingerprint, identityB.fingerprint,
                                kAddressB, peer.port(), kMdnsRuns);
    if (mdns.empty())
        return 1;
    // With 10 values the median is index 0.5 * 9 + 0.5 = 5, the sixth smallest, and p90 is index
    // 8.
    std::printf("mDNS publication to listing over %d runs: median %.2f ms, min %.2f ms, p90 %.2f "
                "ms, max %.2f ms\n",
                kMdnsRuns, percentile(mdns, 0.5), percentile(mdns, 0.0), percentile(mdns, 0.9),
                percentile(mdns, 1.0));
    return 0;
}
