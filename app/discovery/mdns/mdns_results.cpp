// What the browse does with its events: the addresses of a resolved service tried best first,
// the endpoint recorded once one answered, a lost service checked at once, and the stop.

#include "discovery/mdns/mdns_service.h"

#include "discovery/scan/ipv4.h"
#include "foundation/async.h"

#include <QPointer>

#include <algorithm>

namespace gp {

namespace {
bool isPrivateOrLinkLocal(std::uint32_t address) {
    return (address >> 24) == 10 || (address >> 20) == ((172u << 4) | 1) ||
           (address >> 16) == ((192u << 8) | 168) || (address >> 16) == ((169u << 8) | 254);
}
} // namespace

void MdnsService::onBrowseEvent(const MdnsBrowseEvent& event, const QString& ownFingerprint,
                                quint64 generation) {
    const MdnsServiceInfo& service = event.service;
    switch (event.kind) {
    case MdnsBrowseEvent::Kind::found:
        runDetached(runMdnsTask(resolveFoundService(service, generation),
                                QStringLiteral("resolve ") + service.name),
                    QStringLiteral("mDNS resolve failed"), QStringLiteral("Mdns"));
        break;
    case MdnsBrowseEvent::Kind::resolved:
        runDetached(runMdnsTask(verifyResolvedService(service, ownFingerprint, generation),
                                QStringLiteral("verify ") + service.name),
                    QStringLiteral("mDNS verify failed"), QStringLiteral("Mdns"));
        break;
    case MdnsBrowseEvent::Kind::lost:
        handleServiceLost(service, generation);
        break;
    case MdnsBrowseEvent::Kind::resolveFailed:
        log(QStringLiteral("[mDNS] Resolve failed for %1").arg(service.name));
        break;
    }
}

void MdnsService::handleServiceLost(const MdnsServiceInfo& service, quint64 generation) {
    if (generation != m_browseGeneration)
        return;
    const auto it = m_knownEndpoints.find(service.name);
    if (it == m_knownEndpoints.end())
        return;
    const MdnsEndpoint endpoint = it.value();
    m_knownEndpoints.erase(it);
    log(QStringLiteral("[mDNS] Lost %1 at %2").arg(service.name, endpoint.ip));
    if (NearbyDevicesNotifier* nearby = m_deps.nearby())
        nearby->markMdnsLost(endpoint.fingerprint, endpoint.ip, endpoint.port);
}

// A TXT address is only a claim of whoever advertised: it is dialled when it lies in a private
// or link-local range, or when the resolve found the service there too, so that no host on the
// network can make this device post its description to any address it names.
QStringList
MdnsService::candidateAddresses(const MdnsServiceInfo& service,
                                const std::optional<QString>& expectedFingerprint) const {
    QStringList collected;
    const auto add = [&](const QString& address) {
        if (!collected.contains(address))
            collected.append(address);
    };
    if (const auto ip4 = service.txtValue(QStringLiteral("ip4"))) {
        for (const QString& piece : ip4->split(QLatin1Char(','))) {
            const QString address = piece.trimmed();
            const std::optional<std::uint32_t> parsed = parseIPv4(address);
            if (parsed && (isPrivateOrLinkLocal(*parsed) || service.addresses.contains(address)))
                add(address);
        }
    }
    for (const QString& address : service.addresses)
        if (isIPv4Address(address))
            add(address);
    if (collected.isEmpty())
        return collected;

    const QList<QString> local = m_deps.localIps();
    std::optional<QString> lastKnown;
    if (NearbyDevicesNotifier* nearby = m_deps.nearby())
        if (const auto device = nearby->findByFingerprint(expectedFingerprint))
            lastKnown = device->ip;
    QList<std::pair<int, QString>> scored;
    for (const QString& address : collected)
        scored.append({scoreCandidate(address, local, lastKnown), address});
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList ordered;
    for (const auto& [score, address] : scored)
        ordered.append(address);
    return ordered;
}

int MdnsService::scoreCandidate(const QString& address, const QList<QString>& local,
                                const std::optional<QString>& lastKnown) {
    if (lastKnown && address == *lastKnown)
        return 1000;
    const std::optional<std::uint32_t> candidate = parseIPv4(address);
    if (!candidate)
        return 0;
    for (int shift : {8, 16}) {
        for (qsizetype j = 0; j < local.size(); ++j) {
            const std::optional<std::uint32_t> own = parseIPv4(local[j]);
            if (own && (*own >> shift) == (*candidate >> shift))
                return (shift == 8 ? 900 : 700) - int(j);
        }
    }
    if ((*candidate >> 16) == ((169u << 8) | 254))
        return 100;
    return isPrivateOrLinkLocal(*candidate) ? 300 : 0;
}

void MdnsService::recordVerifiedEndpoint(const MdnsServiceInfo& service, const Device& device,
                                         const std::optional<QString>& fingerprint,
                                         bool usingKnownEndpoint) {
    if (service.port != device.port)
        log(QStringLiteral("[mDNS] %1 advertised port %2, but reported %3")
                .arg(service.name, QString::number(service.port), QString::number(device.port)));
    const QString recorded =
        fingerprint && !fingerprint->isEmpty() ? *fingerprint : device.fingerprint;
    m_knownEndpoints.insert(service.name, MdnsEndpoint{device.ip, device.port, recorded});
    log(QStringLiteral("[mDNS] %1 %2 at %3:%4")
            .arg(usingKnownEndpoint ? QStringLiteral("Using known endpoint")
                                    : QStringLiteral("Verified"),
                 service.name, device.ip, QString::number(device.port)));
    if (NearbyDevicesNotifier* nearby = m_deps.nearby())
        nearby->markPresence(recorded, PresenceSource::mdns);
}

QCoro::Task<> MdnsService::stopBrowsing() {
    const QPointer<MdnsService> self(this);
    if (m_pendingBrowse) {
        const SharedCompletion<> running = *m_pendingBrowse;
        co_await running.wait();
        if (!self)
            co_return;
    }
    std::unique_ptr<MdnsDiscovery> discovery = std::move(m_discovery);
    m_pendingBrowse.reset();
    ++m_browseGeneration;
    m_knownEndpoints.clear();
    m_verifications.clear();
    if (!discovery)
        co_return;
    discovery.reset();
    log(QStringLiteral("[mDNS] Stopped browsing %1").arg(kMdnsServiceType));
}

} // namespace gp
