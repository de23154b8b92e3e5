#pragma once
// A hostile peer for the client's side: an HTTPS server that answers every request with what a
// test scripted (a declared length it never keeps, an endless body, a body trickled a byte at a
// time) and counts what it sent. Every answer ends by itself after a bounded count of bytes.

#include "support/test_identity.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslServer>

#include <chrono>

namespace gp::test {

class HostileAnswerServer : public QObject {
    Q_OBJECT
public:
    enum class Body {
        fixed,   // `fixed`, then the connection waits for the next request
        endless, // `fixed`, then `fill` as fast as the client reads, up to `maxBytes`
        trickle, // `fixed`, then one byte of `fill` each `gap`, up to `maxBytes`
    };
    struct Answer {
        // The status line and headers, without the empty line that ends them.
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
        Body body = Body::endless;
        QByteArray fixed;
        char fill = '[';
        qint64 maxBytes = 64 << 20;
        std::chrono::milliseconds gap{200};
    };

    explicit HostileAnswerServer(const TestIdentity& identity, QObject* parent = nullptr);

    // 127.0.0.1, or an address of a namespace of the test's own; port 0: the system's choice.
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    void setAnswer(Answer answer) { m_answer = std::move(answer); }

    int requests() const { return m_requests; }
    // Body bytes written to all connections so far.
    qint64 bodyBytesSent() const { return m_sent; }
    int openConnections() const;

private:
    void serve(class QSslSocket* socket);
    void answer(QSslSocket* socket);

    QSslServer m_server;
    Answer m_answer;
    int m_requests = 0;
    qint64 m_sent = 0;
};

} // namespace gp::test
