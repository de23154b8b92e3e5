/*
 * Tells private IPv4 addresses from the rest and sorts a machine's own addresses, so that
 * discovery tries the likeliest one first. Both functions are pure: they keep no state and work on
 * text alone.
 */
#include "discovery/network_state/address_ranking.h"

#include <QHostAddress>

#include <algorithm>

namespace gp {

bool isPrivateIpv4(const QString& address) {
    QHostAddress parsed;
    if (!parsed.setAddress(address) || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // QHostAddress also reads forms such as "10" or "0x0a000001"; only dotted quads count.
    if (address.count(QLatin1Char('.')) != 3)
        return false;
    const quint32 value = parsed.toIPv4Address();
    const int first = static_cast<int>(value >> 24);
    const int second = static_cast<int>((value >> 16) & 0xff);
    return first == 10 || (first == 172 && second >= 16 && second <= 31) ||
           (first == 192 && second == 168);
}

QList<QString> orderAddresses(const QList<QString>& addresses, const std::optional<QString>& wifi) {
    auto endsInOne = [](const QString& a) { return a.endsWith(QLatin1String(".1")); };
    QList<QString> candidates;
    std::optional<QString> preferred;
    if (!wifi) {
        candidates = addresses;
    } else if (addresses.isEmpty()) {
        return {*wifi};
    } else {
        candidates << *wifi;
        for (const auto& a : addresses)
            if (!candidates.contains(a))
                candidates << a;
        // A Wi-Fi address ending in ".1" gets no preference and ranks 0 like its peers.
        if (!endsInOne(*wifi))
            preferred = wifi;
    }
    auto rank = [&](const QString& a) {
        if (preferred && a == *preferred)
            return 10;
        return endsInOne(a) ? 0 : 1;
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const QString& a, const QString& b) { return rank(a) > rank(b); });
    return candidates;
}

} // namespace gp
