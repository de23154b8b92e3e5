// What the browse does with its events: the addresses of a resolved service tried best first,
// the endpoint recorded once one answered, a lost service checked at once, and the stop.

#include "discovery/mdns/mdns_service.h"

#include "discovery/mdns/mdns_candidates.h"

#include "discovery/scan/ipv4.h"
#include "foundation/async.h"

#include <QPointer>

#include <algorithm>

namespace gp {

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

// The local addresses and where the peer was last seen are read when a service is resolved.
QStringList
MdnsService::candidateAddresses(const MdnsServiceInfo& service,
                                const std::optional<QString>& expectedFingerprint) const {
    std::optional<QString> lastKnown;
    if (NearbyDevicesNotifier* nearby = m_deps.nearby())
        if (const auto device = nearby->findByFingerprint(expectedFingerprint))
            lastKnown = device->ip;
    return rankCandidateAddresses(service, m_deps.localIps(), lastKnown);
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
