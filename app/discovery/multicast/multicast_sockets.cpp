/*
 * Lists the network interfaces that are up and supplies the UDP sockets that send announcements. A
 * socket is made by the factory, opened once, then pointed at an interface before each send that
 * should leave through it. Failures of the socket become AppError, so callers handle one kind of
 * exception.
 */
#include "discovery/multicast/multicast_sockets.h"

#include "foundation/app_error.h"

#include <QNetworkInterface>
#include <QUdpSocket>
#include <QVariant>

#include <netinet/in.h>
#include <sys/socket.h>

namespace gp {

QList<NetworkInterfaceEntry> SystemInterfaceLister::listInterfaces() {
    QList<NetworkInterfaceEntry> out;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        NetworkInterfaceEntry entry{interface.name(), interface.index(), {}};
        // As the platforms list them by default: a link-local address reaches no peer that a
        // routable one would not, so an interface with nothing else is not one to announce on.
        for (const QNetworkAddressEntry& address : interface.addressEntries())
            if (!address.ip().isLoopback() && !address.ip().isLinkLocal())
                entry.addresses << address.ip();
        // Kept even if no address passed the filter; callers decide whether the entry is usable.
        out << entry;
    }
    return out;
}

bool setMulticastInterfaceByAddress(qintptr descriptor, const QHostAddress& ipv4) {
    in_addr address{};
    address.s_addr = htonl(ipv4.toIPv4Address());
    return ::setsockopt(int(descriptor), IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) ==
           0;
}

namespace {

class SystemAnnouncementSocket final : public AnnouncementSocket {
public:
    void open() override {
        // Port 0 lets the system pick a free port. Binding comes first because it creates the
        // descriptor that the options and setOutgoingInterface need.
        if (!m_socket.bind(QHostAddress::AnyIPv4, 0))
            throw AppError(m_socket.errorString());
        m_socket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(0));
        m_socket.setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(1));
    }
    void setOutgoingInterface(const QHostAddress& ipv4) override {
        if (!setMulticastInterfaceByAddress(m_socket.socketDescriptor(), ipv4))
            throw AppError(
                QStringLiteral("Cannot choose the interface of %1").arg(ipv4.toString()));
    }
    qint64 send(const QByteArray& payload, const QHostAddress& group, quint16 port) override {
        const qint64 sent = m_socket.writeDatagram(payload, group, port);
        if (sent < 0)
            throw AppError(m_socket.errorString());
        return sent;
    }

private:
    QUdpSocket m_socket;
};

} // namespace

AnnouncementSocketFactory systemAnnouncementSockets() {
    return [] { return std::make_unique<SystemAnnouncementSocket>(); };
}

} // namespace gp
