#include "peer_link/server/tls_acceptor.h"

#include "peer_link/server/http_connection.h"
#include "peer_link/server/tls_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

// Any certificate the client offers is taken: routes decide by its fingerprint, and a
// device's certificate is its own, signed by itself.
int acceptAnyCertificate(int, X509_STORE_CTX*) {
    return 1;
}

tls::SslContextPtr serverContext(const QSslConfiguration& configuration, QString& error) {
    tls::SslContextPtr context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        error = tls::errorText();
        return nullptr;
    }
    SSL_CTX* ctx = context.get();
    const int lowest =
        configuration.protocol() == QSsl::TlsV1_3OrLater ? TLS1_3_VERSION : TLS1_2_VERSION;
    const tls::X509Ptr certificate = tls::toX509(configuration.localCertificate());
    const tls::PkeyPtr key = tls::toPkey(configuration.privateKey());
    if (!certificate || !key) {
        error = QStringLiteral("the server certificate or key cannot be read");
        return nullptr;
    }
    if (SSL_CTX_set_min_proto_version(ctx, lowest) != 1 ||
        SSL_CTX_use_certificate(ctx, certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        error = tls::errorText();
        return nullptr;
    }
    const QList<QSslCertificate> chain = configuration.localCertificateChain();
    for (qsizetype i = 1; i < chain.size(); ++i) {
        const tls::X509Ptr link = tls::toX509(chain[i]);
        if (link)
            SSL_CTX_add1_chain_cert(ctx, link.get());
    }
    // Asked for, never required, and not checked against any authority (there are none).
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, acceptAnyCertificate);
    // Every handshake is a full one: clients pin the certificate they see on each connection.
    // TLS 1.3 still sends its (stateful, never found) tickets right after the client's last
    // handshake flight, and they matter: they carry the acknowledgement that a client without
    // TCP_NODELAY waits for (Nagle) before it sends its first request, which would otherwise
    // wait out the delayed acknowledgement, 40 ms.
    static const unsigned char kSessionContext[] = "glanceport-server";
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}
} // namespace

TlsAcceptor::TlsAcceptor(std::shared_ptr<const Router> router, const QSslConfiguration& tls,
                         const ConnectionLimits& limits, RequestDispatcher& dispatcher)
    : m_router(std::move(router)), m_limits(limits), m_dispatcher(dispatcher),
      m_context(serverContext(tls, m_contextError)) {}

TlsAcceptor::~TlsAcceptor() {
    closeAll();
}

void TlsAcceptor::closeAll() {
    close();
    // Connections, in their handshake or later, are our children.
    for (HttpConnection* connection : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly))
        delete connection;
}

void TlsAcceptor::incomingConnection(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    const QString address = peerAddressOf(descriptor);
    if (!m_context || m_perAddress.value(address) >= m_limits.maxConnectionsPerAddress ||
        (m_total >= m_limits.maxConnections && !evictOldestIdle())) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Replies go out whole at once; nothing is gained by holding back a short last segment.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto* stream =
        new TlsStream(fd, m_context.get(), m_limits.handshakeTimeoutMs,
                      m_limits.socketReadBufferBytes, m_limits.lingerMs);
    auto* connection = new HttpConnection(stream, QHostAddress(address), m_router, m_limits,
                                          m_dispatcher, this);
    count(connection, address);
}

void TlsAcceptor::count(HttpConnection* connection, const QString& address) {
    const quint64 order = m_nextOrder++;
    m_open.emplace(order, Counted{connection, address});
    m_openCount = ++m_total;
    ++m_perAddress[address];
    // A place is free once the connection closed, whether or not it was deleted yet.
    const auto free = [this, order] { release(order); };
    connect(connection, &HttpConnection::closed, &m_counting, free);
    connect(connection, &QObject::destroyed, &m_counting, free);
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
        HttpConnection* connection = counted.connection;
        // A connection's request, once whole, is never cut off.
        if (!connection || !connection->awaitsFirstRequest())
            continue;
        release(order);
        connection->abort();
        return true;
    }
    return false;
}

} // namespace gp
