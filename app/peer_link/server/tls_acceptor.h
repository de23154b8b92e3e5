#pragma once
// The TLS side of the server's listener, on the connection thread: accepts connections, keeps
// the bounds on how many are open at once and from one address, and hands each, with its TLS
// stream still in the handshake, to an HttpConnection. At the total bound a newcomer takes the
// place of the oldest connection that has not sent a whole request yet (or not finished its
// handshake), so connections left idle cannot lock out a peer with a real request.

#include "peer_link/server/connection_limits.h"
#include "peer_link/server/request_dispatcher.h"
#include "peer_link/server/router.h"
#include "peer_link/tls/openssl_handles.h"

#include <QHash>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>

#include <atomic>
#include <map>
#include <memory>

namespace gp {

class HttpConnection;

class TlsAcceptor : public QTcpServer {
    Q_OBJECT
public:
    TlsAcceptor(std::shared_ptr<const Router> router, const QSslConfiguration& tls,
                const ConnectionLimits& limits, RequestDispatcher& dispatcher);
    ~TlsAcceptor() override;

    // Stops listening and closes every connection at once; replies still pending are dropped.
    void closeAll();

    // Read from any thread.
    int openConnections() const { return m_openCount.load(); }
    // Why the TLS configuration cannot serve; empty when it can.
    const QString& contextError() const { return m_contextError; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Counted {
        QPointer<HttpConnection> connection;
        QString address;
    };

    void count(HttpConnection* connection, const QString& address);
    void release(quint64 order);
    // Closes the oldest connection still in its handshake or before its first request; answers
    // whether there was one.
    bool evictOldestIdle();

    std::shared_ptr<const Router> m_router;
    ConnectionLimits m_limits;
    RequestDispatcher& m_dispatcher;
    QString m_contextError;
    tls::SslContextPtr m_context;
    QObject m_counting{this};
    // Every counted connection by the order of its arrival.
    std::map<quint64, Counted> m_open;
    quint64 m_nextOrder = 0;
    QHash<QString, int> m_perAddress;
    int m_total = 0;
    std::atomic<int> m_openCount = 0;
};

} // namespace gp
