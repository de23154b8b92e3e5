#include "discovery/mdns/mdns_candidates.h"

#include "discovery/mdns/mdns_service.h"
#include "discovery/scan/ipv4.h"

#include <algorithm>

namespace gp {

namespace {
bool isPrivateOrLinkLocal(std::uint32_t address) {
    return (address >> 24) == 10 || (address >> 20) == ((172u << 4) | 1) ||
           (address >> 16) == ((192u << 8) | 168) || (address >> 16) == ((169u << 8) | 254);
}
} // namespace

std::optional<QString> MdnsServiceInfo::txtValue(const QString& key) const {
    for (const auto& [k, v] : txt)
        if (k == key)
            return v;
    return std::nullopt;
}

QStringList rankCandidateAddresses(const MdnsServiceInfo& service, const QList<QString>& localIps,
                                   const std::optional<QString>& lastKnown) {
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

    QList<std::pair<int, QString>> scored;
    for (const QString& address : collected)
        scored.append({MdnsService::scoreCandidate(address, localIps, lastKnown), address});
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

} // namespace gp
