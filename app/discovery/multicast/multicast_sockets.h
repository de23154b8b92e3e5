#pragma once
// What the multicast service needs of the system, as dependencies tests replace: the network
// interfaces and the socket one announcement is sent on.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace gp {

struct NetworkInterfaceEntry {
    QString name;
    int index = 0;
    QList<QHostAddress> addresses;
};

class InterfaceLister {
public:
    virtual ~InterfaceLister() = default;
    // The interfaces that are up, with their addresses. May throw.
    virtual QList<NetworkInterfaceEntry> listInterfaces() = 0;
};

// The system's interfaces (QNetworkInterface), without their loopback and link-local
// addresses.
class SystemInterfaceLister final : public InterfaceLister {
public:
    QList<NetworkInterfaceEntry> listInterfaces() override;
};

// One announcement's socket: bound on any IPv4 address and an ephemeral port, one hop, no
// loopback. Every operation throws AppError on failure.
class AnnouncementSocket {
public:
    virtual ~AnnouncementSocket() = default;
    virtual void open() = 0;
    // The outgoing multicast interface, given by its IPv4 address.
    virtual void setOutgoingInterface(const QHostAddress& ipv4) = 0;
    // The bytes sent.
    virtual qint64 send(const QByteArray& payload, const QHostAddress& group, quint16 port) = 0;
};
using AnnouncementSocketFactory = std::function<std::unique_ptr<AnnouncementSocket>()>;

AnnouncementSocketFactory systemAnnouncementSockets();

// Sets the outgoing multicast interface of a bound IPv4 socket by the interface's address.
bool setMulticastInterfaceByAddress(qintptr descriptor, const QHostAddress& ipv4);

} // namespace gp
