#pragma once
// Which local addresses discovery uses, and in which order.

#include <QList>
#include <QString>

#include <optional>

namespace gp {

// One IPv4 address of a network interface, as the platform lists it.
struct InterfaceAddress {
    QString address;
    QString name;
    int index = 0;
    bool operator==(const InterfaceAddress&) const = default;
};

// True for addresses in 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16; text that is not an
// IPv4 address is not private.
bool isPrivateIpv4(const QString& address);

// The addresses by rank: the Wi-Fi address first unless it ends in ".1", then addresses not
// ending in ".1", then those that do (usually a router or a host-side virtual network);
// equal ranks keep their order. With a Wi-Fi address, repeated addresses appear once.
QList<QString> orderAddresses(const QList<QString>& addresses, const std::optional<QString>& wifi);

} // namespace gp
