#pragma once
// TLS helpers for server tests: a throwaway self-signed identity made with the openssl tool,
// and a raw client that writes bytes and reads replies off a TLS socket.

#include "support/test_identity.h"

#include <QByteArray>
#include <QMap>
#include <QSslSocket>
#include <QString>
#include <QStringList>

#include <optional>

namespace gp::test {

// Made once per process (RSA 2048, CN as given); empty PEMs where openssl is missing.
const TestIdentity& testIdentity(const QString& commonName = QStringLiteral("Glanceport Test"));
const TestIdentity& testClientIdentity();
// A second client, for checks that one client cannot speak for another.
const TestIdentity& testOtherClientIdentity();

struct RawReply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

class TlsTestClient {
public:
    explicit TlsTestClient(quint16 port, const TestIdentity* clientIdentity = nullptr);

    // Connects and completes the handshake within the time.
    bool connect(int timeoutMs = 5000);
    // Connects TCP only, without a handshake.
    bool connectPlain(int timeoutMs = 5000);
    void send(const QByteArray& bytes);
    // One reply; a reply to HEAD has no body whatever its length says. Nothing on time-out or
    // when the connection closed first.
    std::optional<RawReply> readReply(bool head = false, int timeoutMs = 5000);
    // Waits until the server closed the connection.
    bool waitClosed(int timeoutMs = 5000);
    bool isOpen() const;

    QSslSocket& socket() { return m_socket; }

private:
    bool waitForData(int timeoutMs);

    quint16 m_port;
    QSslSocket m_socket;
    QByteArray m_buffer;
};

// curl -k -s without proxies: its output, then a line with the status code.
QString curl(const QStringList& args);

// "GET <target> HTTP/1.1" with a host header and any extra header lines.
QByteArray httpRequest(const QByteArray& method, const QByteArray& target,
                       const QByteArray& extraHeaders = {}, const QByteArray& body = {});

} // namespace gp::test
