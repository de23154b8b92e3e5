#include "peer_link/server/tls_acceptor.h"

#include "peer_link/server/http_connection.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gp {

namespace {
QString peerAddressOf(qintptr descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&storage),
                      &length) != 0)
        return {};
    QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}
} // namespace

TlsAcceptor::TlsAcceptor(std::shared_ptr<const Router> router, const QSslConfiguration& tls,
                         const ConnectionLimits& limits, RequestDispatcher& dispatcher)
    : m_router(std::move(router)), m_limits(limits), m_dispatcher(dispatcher) {
    setSslConfiguration(tls);
    setHandshakeTimeout(m_limits.handshakeTimeoutMs);
    // Sockets still in their handshake count as pending, and so do those on their way out:
    // without room here accepting pauses until a handshake ends. The bound is our own below.
    setMaxPendingConnections(2 * m_limits.maxConnections + 1);
    connect(this, &QSslServer::pendingConnectionAvailable, this, &TlsAcceptor::takePending);
}

TlsAcceptor::~TlsAcceptor() {
    closeAll();
}

void TlsAcceptor::closeAll() {
    close();
    // Connections and sockets still in their handshake are our children.
    for (HttpConnection* connection : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly))
        delete connection;
    for (QSslSocket* socket : findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->abort();
        delete socket;
    }
}

void TlsAcceptor::incomingConnection(qintptr descriptor) {
    const QString address = peerAddressOf(descriptor);
    if (m_perAddress.value(address) >= m_limits.maxConnectionsPerAddress ||
        (m_total >= m_limits.maxConnections && !evictOldestIdle())) {
        ::close(static_cast<int>(descriptor));
        return;
    }
    QSslServer::incomingConnection(descriptor);
    for (QSslSocket* socket : findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly)) {
        if (socket->socketDescriptor() != descriptor || socket->property("gpCounted").toBool())
            continue;
        socket->setProperty("gpCounted", true);
        count(socket, address);
        return;
    }
}

void TlsAcceptor::count(QSslSocket* socket, const QString& address) {
    const quint64 order = m_nextOrder++;
    m_open.emplace(order, Counted{socket, address});
    m_openCount = ++m_total;
    ++m_perAddress[address];
    // A place is free once the socket closed, whether or not it was deleted yet.
    const auto free = [this, order] { release(order); };
    // Not `this` as the context: the server drops its own connections at the handshake's end.
    connect(socket, &QAbstractSocket::disconnected, &m_counting, free);
    connect(socket, &QObject::destroyed, &m_counting, free);
}

void TlsAcceptor::release(quint64 order) {
    const auto it = m_open.find(order);
    if (it == m_open.end())
        return;
    const QString address = it->second.address;
    m_open.erase(it);
    m_openCount = --m_total;
    auto perAddress = m_perAddress.find(address);
    if (perAddress != m_perAddress.end() && --perAddress.value() <= 0)
        m_perAddress.erase(perAddress);
}

bool TlsAcceptor::evictOldestIdle() {
    for (const auto& [order, counted] : m_open) {
        QSslSocket* socket = counted.socket;
        if (!socket)
            continue;
        auto* connection = qobject_cast<HttpConnection*>(socket->parent());
        // Still ours: in its handshake. A connection's request, once whole, is never cut off.
        if (connection ? !connection->awaitsFirstRequest() : socket->parent() != this)
            continue;
        release(order);
        if (connection) {
            connection->abort();
        } else {
            // At once, not later: until it is gone it holds a place among the pending sockets.
            socket->abort();
            delete socket;
        }
        return true;
    }
    return false;
}

void TlsAcceptor::takePending() {
    while (hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(nextPendingConnection());
        if (!socket)
            continue;
        new HttpConnection(socket, m_router, m_limits, m_dispatcher, this);
    }
}

} // namespace gp
