/*
 * Reads IPv4 addresses from QNetworkInterface, afresh on each call, so nothing here can go stale.
 * Both methods look only at interfaces that are up; the Wi-Fi lookup stops at the first wireless
 * one with an address, while the listing collects them all.
 */
#include "discovery/network_state/network_address_source.h"

#include <QFileInfo>
#include <QNetworkInterface>

namespace gp {

namespace {
QList<QNetworkInterface> upInterfaces() {
    QList<QNetworkInterface> result;
    for (const auto& interface : QNetworkInterface::allInterfaces())
        if (interface.flags().testFlag(QNetworkInterface::IsUp))
            result << interface;
    return result;
}

QList<QString> ipv4Addresses(const QNetworkInterface& interface) {
    QList<QString> result;
    for (const auto& entry : interface.addressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            result << entry.ip().toString();
    return result;
}
} // namespace

std::optional<QString> SystemNetworkAddressSource::wifiAddress() {
    for (const auto& interface : upInterfaces()) {
        // Names come from the kernel; one with a path separator would leave the folder.
        const QString name = interface.name();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
            continue;
        // For an interface named wlan0 and the default folder this tests
        // /sys/class/net/wlan0/wireless.
        if (!QFileInfo::exists(m_sysClassNet + QLatin1Char('/') + name +
                               QLatin1String("/wireless")))
            continue;
        const auto addresses = ipv4Addresses(interface);
        // A wireless interface without an IPv4 address does not end the search; a later one may
        // have it.
        if (!addresses.isEmpty())
            return addresses.first();
    }
    return std::nullopt;
}

QList<InterfaceAddress> SystemNetworkAddressSource::listInterfaceAddresses() {
    QList<InterfaceAddress> result;
    // Loopback addresses are included too; callers filter. An interface with two addresses gives
    // two entries with the same name and index.
    for (const auto& interface : upInterfaces())
        for (const auto& address : ipv4Addresses(interface))
            result << InterfaceAddress{address, interface.name(), interface.index()};
    return result;
}

} // namespace gp
