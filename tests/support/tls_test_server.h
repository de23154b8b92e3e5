#pragma once
// A small HTTPS server on 127.0.0.1 that answers by a handler, keeps connections alive and
// records what it received.

#include "support/test_identity.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>

#include <functional>

namespace gp::test {

class TlsTestServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        int connection = 0;        // 1 for the first accepted connection, and so on
        QString clientFingerprint; // of the certificate the client presented, if any
    };
    struct Reply {
        int status = 200;
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        bool silent = false; // never answer, keep the connection open
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit TlsTestServer(const TestIdentity& identity, QObject* parent = nullptr);

    // Listens on 127.0.0.1 with a port the system picks.
    bool listen();
    // Listens on the given address (one of a network namespace of the test's own).
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Closes the listener and every open connection.
    void close();

    int connectionCount() const { return m_connections; }
    const QList<Request>& requests() const { return m_requests; }

signals:
    void requestReceived();

private:
    void serve(QSslSocket* socket, int connection);

    QSslServer m_server;
    Handler m_handler;
    int m_connections = 0;
    QList<Request> m_requests;
};

} // namespace gp::test
