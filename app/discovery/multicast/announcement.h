#pragma once
// One datagram heard on the multicast group, read: "G<version>|<fingerprint>|<port>" or
// "G<version>|<fingerprint>|exit". Anyone on the network can send any bytes from any address,
// so nothing here is trusted beyond its form.

#include <QByteArray>
#include <QString>

#include <optional>

namespace gp {

struct HeardAnnouncement {
    enum class Kind { endpoint, exit, invalidPort };
    Kind kind = Kind::endpoint;
    // The sender's address in its canonical text: the only form that is ever dialled.
    QString ip;
    QString fingerprint;
    // 1-65535 for an endpoint.
    int port = 0;
    // The port field as sent, for an invalid port's log line.
    QString portField;
};

// None for a datagram that is no announcement of ours or whose sender is no IPv4 address.
// Throws AppError when the datagram is not UTF-8.
std::optional<HeardAnnouncement> readAnnouncement(const QByteArray& datagram,
                                                  const QString& sourceIp);

} // namespace gp
