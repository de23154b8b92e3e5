#include "foundation/utils/tcp_no_delay.h"

#include "foundation/logging/logger.h"

#include <QDir>
#include <QHostAddress>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace gp {

int disableNagleTowards(const QString& host, int port) {
    const QHostAddress wanted(host);
    if (wanted.isNull() || port <= 0)
        return 0;
    // The client's sockets live in Qt's network thread and are not reachable from here; they are
    // found by the peer they are connected to. Another socket to the same peer is one of ours too,
    // and the option is harmless on it.
    int set = 0;
    const QStringList entries =
        QDir(QStringLiteral("/dev/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const int fd = entry.toInt(&ok);
        if (!ok)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        int type = 0;
        socklen_t typeLength = sizeof(type);
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
            continue;
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        else
            continue;
        if (peerPort != port || !QHostAddress(reinterpret_cast<const sockaddr*>(&peer))
                                     .isEqual(wanted, QHostAddress::TolerantConversion))
            continue;
        const int one = 1;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0)
            ++set;
    }
    Logger::get(QStringLiteral("HttpClient"))
        .fine(
            QStringLiteral("TCP_NODELAY set on %1 sockets to %2:%3").arg(set).arg(host).arg(port));
    return set;
}

} // namespace gp
