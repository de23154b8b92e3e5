#pragma once
// A test's own listener on the announcement group: binds the socket to the port on every
// address and joins the group on one interface address of the test's namespace.

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace gp::test {

inline bool joinAnnouncementGroup(int fd, quint16 port, const QString& interfaceAddress) {
    if (fd < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq join{};
    join.imr_multiaddr.s_addr = inet_addr("224.0.0.192");
    join.imr_interface.s_addr = inet_addr(interfaceAddress.toLatin1().constData());
    return ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
           ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0;
}

} // namespace gp::test
