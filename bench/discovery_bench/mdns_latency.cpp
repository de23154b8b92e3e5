/*
 * Measures how long A takes to list B after B publishes its service over mDNS. Two avahi daemons,
 * one per namespace, carry the publication to A's browsing service, which enters the peer in the
 * nearby list that the loop polls by address. One browse lasts over all runs, so between runs both
 * that list and the service's known endpoints have to lose B. A failed run discards the times
 * gathered so far and returns an empty vector.
 */
#include "mdns_latency.h"

#include "discovery/mdns/avahi_backend.h"
#include "discovery/mdns/mdns_service.h"
#include "support/avahi_daemon.h"
#include "support/test_env.h"

#include <QElapsedTimer>

#include <cstdio>

namespace gp::bench {

std::vector<double> mdnsListingTimes(const test::NamespacePair& net, NearbyDevicesNotifier& nearby,
                                     NetworkLogNotifier& log, const QString& ownFingerprint,
                                     const QString& peerFingerprint, const QString& peerAddress,
                                     int peerPort, int runs) {
    test::AvahiDaemon avahiA(net.a(), "gp-a", "gpba"), avahiB(net.b(), "gp-b", "gpbb");
    if (!avahiA.isReady() || !avahiB.isReady()) {
        std::fprintf(stderr, "avahi: %s %s\n", qPrintable(avahiA.error()),
                     qPrintable(avahiB.error()));
        return {};
    }
    // The service connects on its first browse, to the bus this names.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", avahiA.busAddress());
    MdnsService::Dependencies deps;
    deps.backend = std::make_shared<AvahiBackend>();
    deps.settings = [] { return SettingsState{}; };
    deps.ownFingerprint = [&] { return ownFingerprint; };
    deps.localIps = [] { return QList<QString>{}; };
    deps.nearby = [&] { return &nearby; };
    deps.networkLog = &log;
    MdnsService mdns(deps);
    test::runTask(mdns.startBrowsing());
    // Put back once the browse has started and its connection is made, so that later connections
    // in this process do not go to A's daemon.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", test::unreachableBusAddress());
    if (!mdns.isBrowsing())
        return {};

    std::vector<double> times;
    for (int run = 0; run < runs + 1; ++run) {
        nearby.clearNearbyDevices();
        const QString name = QStringLiteral("B %1").arg(run);
        QProcess publisher;
        QElapsedTimer clock;
        // Starts before the process does, so the figure includes the start of avahi-publish.
        clock.start();
        avahiB.startTool(publisher, "avahi-publish",
                         {"-s", name, kMdnsServiceType, QString::number(peerPort), "v=G10",
                          "fp=" + peerFingerprint, "ip4=" + peerAddress});
        if (!test::waitUntil([&] { return nearby.deviceAt(peerAddress).has_value(); }, 20000,
                             {&publisher})) {
            std::fprintf(stderr, "run %d: B was not listed\n", run);
            return {};
        }
        if (run > 0) // the first run warms up the client and the daemons' caches
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        // avahi-publish holds the service while it runs, so ending it withdraws the service.
        publisher.terminate();
        publisher.waitForFinished(5000);
        test::waitUntil([&] { return !mdns.knownEndpoints().contains(name); }, 10000, {});
    }
    test::runTask(mdns.stopBrowsing());
    return times;
}

} // namespace gp::bench
