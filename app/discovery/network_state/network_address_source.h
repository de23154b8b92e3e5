#pragma once
// Where the network state reads this machine's addresses; tests hand in their own.

#include "discovery/network_state/address_ranking.h"

#include <QList>
#include <QString>

#include <optional>

namespace gp {

class NetworkAddressSource {
public:
    virtual ~NetworkAddressSource() = default;
    // The IPv4 address of the Wi-Fi connection, if any. May throw.
    virtual std::optional<QString> wifiAddress() = 0;
    // The IPv4 addresses of the interfaces that are up, in the platform's order. May throw.
    virtual QList<InterfaceAddress> listInterfaceAddresses() = 0;
};

// The machine's own interfaces (QNetworkInterface). An interface counts as Wi-Fi when the
// kernel lists a "wireless" entry for it under `sysClassNet`.
class SystemNetworkAddressSource final : public NetworkAddressSource {
public:
    explicit SystemNetworkAddressSource(QString sysClassNet = QStringLiteral("/sys/class/net"))
        : m_sysClassNet(std::move(sysClassNet)) {}

    std::optional<QString> wifiAddress() override;
    QList<InterfaceAddress> listInterfaceAddresses() override;

private:
    QString m_sysClassNet;
};

} // namespace gp
