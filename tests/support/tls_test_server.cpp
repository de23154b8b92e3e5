/*
 * Accepts TLS connections and answers HTTP/1.1 requests on them through a replaceable handler.
 * Each accepted socket gets a number and a buffer of its own in serve, which cuts whole requests
 * out of the byte stream, records them, asks the handler and writes its reply. The work is driven
 * by signals, so a test has to keep the event loop running while its client waits.
 */
#include "support/tls_test_server.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gp::test {

TlsTestServer::TlsTestServer(const TestIdentity& identity, QObject* parent) : QObject(parent) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.privateKey);
    // QueryPeer asks the client for a certificate but still accepts a client that sends none or a
    // self-signed one.
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    m_server.setSslConfiguration(config);
    m_handler = [](const Request&) { return Reply{}; };
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (m_server.hasPendingConnections()) {
            auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection());
            serve(socket, ++m_connections);
        }
    });
    // A client that refuses our certificate ends the handshake; nothing to serve then.
    connect(&m_server, &QSslServer::errorOccurred, this,
            [](QSslSocket* socket, auto) { socket->deleteLater(); });
}

bool TlsTestServer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool TlsTestServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

void TlsTestServer::close() {
    m_server.close();
    for (auto* socket : m_server.findChildren<QSslSocket*>())
        socket->abort();
}

void TlsTestServer::serve(QSslSocket* socket, int connection) {
    // Shared because connect copies the lambda: the direct call at the end and the later signals
    // must add to the same bytes.
    auto buffer = std::make_shared<QByteArray>();
    const QSslCertificate clientCertificate = socket->peerCertificate();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    auto handle = [this, socket, connection, buffer, clientCertificate] {
        buffer->append(socket->readAll());
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            request.connection = connection;
            if (!clientCertificate.isNull())
                request.clientFingerprint = QString::fromLatin1(
                    QCryptographicHash::hash(clientCertificate.toDer(), QCryptographicHash::Sha1)
                        .toHex());
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            request.method = start.value(0);
            request.target = start.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // With the header end at offset 100 and a length of 20, the request needs 124 bytes, 4
            // of them the blank line. Until they are here the buffer stays whole and the next
            // readyRead parses it again.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            m_requests << request;
            const Reply reply = m_handler(request);
            // The signal comes before the reply is written, and for a silent reply too, so a test
            // can wait for a request that gets no answer.
            emit requestReceived();
            if (reply.silent)
                continue;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
            out += "Content-Type: " + reply.contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            out += "Connection: keep-alive\r\n\r\n" + reply.body;
            socket->write(out);
        }
    };
    connect(socket, &QSslSocket::readyRead, socket, handle);
    // Data may have arrived before readyRead was connected, and no further signal need come for
    // it.
    handle();
}

} // namespace gp::test
