#pragma once
// The TLS side of the server's listener, on the connection thread: accepts connections, keeps
// the bounds on how many are open at once and from one address, and hands each, with its TLS
// stream still in the handshake, to an HttpConnection.
//
// It accepts a bounded number of connections per turn of the thread's event loop, and starts
// no handshake inside the accept: a flood of connections then waits in the kernel's queue
// while timers, reads and the deletes of closed connections keep their turns. At the total
// bound a newcomer takes the place of a connection that gives way (see evictOne): a table full
// of idle, stalled or trickling connections cannot lock out a peer with a real request.

#include "peer_link/server/connection_limits.h"
#include "peer_link/server/paired_clients.h"
#include "peer_link/server/request_dispatcher.h"
#include "peer_link/server/router.h"
#include "peer_link/tls/openssl_handles.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslConfiguration>

#include <atomic>
#include <map>
#include <memory>

namespace gp {

class HttpConnection;

class TlsAcceptor : public QObject {
    Q_OBJECT
public:
    // Connections taken off the kernel's queue in one turn of the event loop.
    static constexpr int kAcceptsPerTurn = 16;

    TlsAcceptor(std::shared_ptr<const Router> router, const QSslConfiguration& tls,
                const ConnectionLimits& limits, RequestDispatcher& dispatcher,
                std::shared_ptr<const PairedClients> paired = nullptr);
    ~TlsAcceptor() override;

    // Binds and listens; false with errorString() set when it cannot.
    bool listen(const QHostAddress& address, quint16 port);
    QHostAddress serverAddress() const { return m_address; }
    quint16 serverPort() const { return m_port; }
    QString errorString() const { return m_error; }
    // Stops listening (connections stay).
    void close();
    // Stops listening and closes every connection at once; replies still pending are dropped.
    void closeAll();

    // Read from any thread.
    int openConnections() const { return m_openCount.load(); }
    // The most connections one turn took off the queue.
    int mostAcceptedInATurn() const { return m_mostInATurn.load(); }
    void resetAcceptCount() { m_mostInATurn = 0; }
    // Why the TLS configuration cannot serve; empty when it can.
    const QString& contextError() const { return m_contextError; }

private:
    struct Counted {
        QPointer<HttpConnection> connection;
        QString address;
        // In one of the places kept for paired devices.
        bool paired = false;
    };

    void acceptSome();
    void take(int descriptor);
    void count(HttpConnection* connection, const QString& address);
    void release(quint64 order);
    // Once encrypted: a paired device's connection moves to a kept place while one is free.
    void recognise(quint64 order);
    // Closes the connection that gives way best to a newcomer; answers whether there was one.
    bool evictOne();

    std::shared_ptr<const Router> m_router;
    ConnectionLimits m_limits;
    RequestDispatcher& m_dispatcher;
    QString m_contextError;
    tls::SslContextPtr m_context;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_acceptNotifier;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_error;
    QObject m_counting{this};
    // Every counted connection by the order of its arrival.
    std::map<quint64, Counted> m_open;
    quint64 m_nextOrder = 0;
    QHash<QString, int> m_perAddress;
    std::shared_ptr<const PairedClients> m_paired;
    // Counted against maxConnections, and in the kept places.
    int m_total = 0;
    int m_pairedTotal = 0;
    std::atomic<int> m_openCount = 0;
    std::atomic<int> m_mostInATurn = 0;
};

} // namespace gp
