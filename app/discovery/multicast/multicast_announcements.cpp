// What the listener does with a datagram: an exit removes its sender, an announcement is
// answered with a hello. Datagrams are easily forged, so the hellos they start are bounded
// and a fingerprint counts as present only once its hello proved it.

#include "discovery/multicast/multicast_service.h"

#include "discovery/multicast/announcement.h"
#include "foundation/logging/peer_field.h"

#include "discovery/nearby/nearby_devices_notifier.h"
#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/scan/ipv4.h"
#include "foundation/app_error.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/async.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/identity/security_context_provider.h"
#include "peer_link/server/server_notifier.h"


namespace gp {

void MulticastService::handleAnnouncement(const QByteArray& datagram, const QString& sourceIp) {
    try {
        handleAnnouncementFields(datagram, sourceIp);
    } catch (const std::exception& e) {
        log(QStringLiteral("[UDP] ") + errorText(e));
    } catch (...) {
        log(QStringLiteral("[UDP] Unknown error"));
    }
}

void MulticastService::handleAnnouncementFields(const QByteArray& datagram,
                                                const QString& sourceIp) {
    const std::optional<HeardAnnouncement> heard = readAnnouncement(datagram, sourceIp);
    if (!heard || heard->fingerprint == m_deps.ownFingerprint())
        return;
    NearbyDevicesNotifier* nearby = m_deps.nearby ? m_deps.nearby() : nullptr;
    if (!nearby || !nearby->isDiscoverable() || !m_deps.serverPort())
        return;
    const QString& ip = heard->ip;
    switch (heard->kind) {
    case HeardAnnouncement::Kind::exit:
        if (nearby->removeDeviceOnExit(ip, heard->fingerprint))
            log(QStringLiteral("[UDP] Exit announcement from ") + ip);
        return;
    case HeardAnnouncement::Kind::invalidPort:
        log(QStringLiteral("[UDP] Announcement from %1 with invalid TCP port %2")
                .arg(ip, loggedPeerField(heard->portField)));
        return;
    case HeardAnnouncement::Kind::endpoint:
        break;
    }
    log(QStringLiteral("[UDP] Announcement from %1; TCP endpoint %1:%2").arg(ip).arg(heard->port));
    const Device* listed = nearby->state().devices.find(ip);
    if (listed && listed->fingerprint.compare(heard->fingerprint, Qt::CaseInsensitive) == 0)
        nearby->markPresence(heard->fingerprint, PresenceSource::udp);
    startDatagramHello(ip, heard->port, heard->fingerprint);
}

void MulticastService::startDatagramHello(QString ip, int port, QString fingerprint) {
    if (m_helloSources.contains(ip))
        return;
    const auto now = m_deps.clock->now();
    if (const auto last = m_helloStarts.constFind(ip);
        last != m_helloStarts.cend() && now - last.value() < kHelloGapPerSource)
        return;
    if (m_helloSources.size() < kMaxDatagramHellos && m_helloQueue.isEmpty()) {
        launchDatagramHello(std::move(ip), port, std::move(fingerprint));
        return;
    }
    for (QueuedHello& queued : m_helloQueue) {
        if (queued.ip == ip) {
            queued.port = port;
            queued.fingerprint = std::move(fingerprint);
            return;
        }
    }
    if (m_helloQueue.size() >= kMaxQueuedHellos)
        m_helloQueue.removeFirst();
    m_helloQueue.append(QueuedHello{std::move(ip), port, std::move(fingerprint)});
}

void MulticastService::launchDatagramHello(QString ip, int port, QString fingerprint) {
    const auto now = m_deps.clock->now();
    // The start times matter for kHelloGapPerSource only; older ones go when many pile up.
    if (m_helloStarts.size() >= 1024)
        m_helloStarts.removeIf(
            [now](const auto& entry) { return now - entry.value() >= kHelloGapPerSource; });
    m_helloStarts.insert(ip, now);
    m_helloSources.insert(ip);
    runDetached(datagramHello(std::move(ip), port, std::move(fingerprint)),
                QStringLiteral("Multicast hello failed"), QStringLiteral("Multicast"));
}

void MulticastService::runQueuedHellos() {
    while (m_helloSources.size() < kMaxDatagramHellos && !m_helloQueue.isEmpty()) {
        QueuedHello next = m_helloQueue.takeFirst();
        if (!m_helloSources.contains(next.ip))
            launchDatagramHello(std::move(next.ip), next.port, std::move(next.fingerprint));
    }
}

QCoro::Task<> MulticastService::datagramHello(QString ip, int port, QString fingerprint) {
    const QPointer<MulticastService> self(this);
    std::optional<Device> device;
    try {
        if (NearbyDevicesNotifier* nearby = m_deps.nearby ? m_deps.nearby() : nullptr)
            device = co_await nearby->helloEndpoint(ip, port, fingerprint);
    } catch (...) {
        // The hello logged its own failure; the source may try again.
    }
    if (!self)
        co_return;
    self->m_helloSources.remove(ip);
    NearbyDevicesNotifier* nearby = self->m_deps.nearby ? self->m_deps.nearby() : nullptr;
    if (device && nearby && device->fingerprint.compare(fingerprint, Qt::CaseInsensitive) == 0)
        nearby->markPresence(fingerprint, PresenceSource::udp);
    self->runQueuedHellos();
}

std::shared_ptr<MulticastService> MulticastProvider::create(ProviderContainer& c) {
    MulticastService::Dependencies deps;
    deps.settings = [&c] { return c.read<SettingsProvider>().state(); };
    // A server that was never created is not running; reading it here would build it.
    deps.serverPort = [&c]() -> std::optional<int> {
        if (!c.isCreated<ServerProvider>())
            return std::nullopt;
        const auto& server = c.read<ServerProvider>().state();
        return server ? std::optional<int>(server->port) : std::nullopt;
    };
    deps.ownFingerprint = [&c] {
        return c.read<SecurityContextProvider>().state().certificateHash;
    };
    deps.nearby = [&c] { return &c.read<NearbyDevicesProvider>(); };
    deps.networkLog = &c.read<NetworkLogProvider>();
    deps.pairedPorts = [&c] {
        QList<int> ports;
        for (const FavoriteDevice& device : c.read<FavoritesProvider>().state())
            if (device.isPaired())
                ports << device.port;
        return ports;
    };
    return std::make_shared<MulticastService>(std::move(deps));
}

} // namespace gp
