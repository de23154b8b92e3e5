#include "peer_link/server/tls_acceptor.h"

#include "peer_link/server/http_connection.h"
#include "peer_link/server/tls_stream.h"

#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace gp {

namespace {
QString peerAddressOf(int descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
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
                         const ConnectionLimits& limits, RequestDispatcher& dispatcher,
                         std::shared_ptr<const PairedClients> paired)
    : m_router(std::move(router)), m_limits(limits), m_dispatcher(dispatcher),
      m_context(serverContext(tls, m_contextError)), m_paired(std::move(paired)) {}

TlsAcceptor::~TlsAcceptor() {
    closeAll();
}

bool TlsAcceptor::listen(const QHostAddress& address, quint16 port) {
    close();
    m_error.clear();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(address.toIPv4Address());
    // The kernel's whole queue: a flood waits there (and is dropped there when it is full)
    // instead of in our memory, and a peer's connection among it still gets its turn.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        m_error = errno == EADDRINUSE ? QStringLiteral("The bound address is already in use")
                                      : QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    m_listenFd = fd;
    m_address = address;
    m_port = ntohs(where.sin_port);
    m_acceptNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_acceptNotifier.get(), &QSocketNotifier::activated, this, &TlsAcceptor::acceptSome);
    return true;
}

void TlsAcceptor::close() {
    m_acceptNotifier.reset();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    m_address.clear();
    m_port = 0;
}

void TlsAcceptor::closeAll() {
    close();
    // Connections, in their handshake or later, are our children.
    for (HttpConnection* connection : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly))
        delete connection;
}

void TlsAcceptor::acceptSome() {
    // The notifier is level-triggered: what stays in the queue wakes this again on the next
    // turn, after everything else that was ready.
    int taken = 0;
    for (int attempt = 0; attempt < kAcceptsPerTurn && m_listenFd >= 0; ++attempt) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: the queue waits a moment, until closed
                // connections have given theirs back, instead of waking every turn.
                m_acceptNotifier->setEnabled(false);
                QTimer::singleShot(100, this, [this] {
                    if (m_acceptNotifier)
                        m_acceptNotifier->setEnabled(true);
                });
            }
            // EAGAIN: the queue is empty.
            break;
        }
        // Counted before the connection is: whoever sees it open sees this turn's count too.
        if (++taken > m_mostInATurn.load())
            m_mostInATurn = taken;
        take(fd);
    }
}

void TlsAcceptor::take(int fd) {
    const QString address = peerAddressOf(fd);
    if (!m_context || m_perAddress.value(address) >= m_limits.maxConnectionsPerAddress ||
        (m_total >= m_limits.maxConnections && !evictOne())) {
        ::close(fd);
        return;
    }
    // Replies go out whole at once; nothing is gained by holding back a short last segment.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto* stream =
        new TlsStream(fd, m_context.get(), m_limits.handshakeTimeoutMs, m_limits.lingerMs);
    auto* connection =
        new HttpConnection(stream, QHostAddress(address), m_router, m_limits, m_dispatcher, this);
    count(connection, address);
}

void TlsAcceptor::count(HttpConnection* connection, const QString& address) {
    const quint64 order = m_nextOrder++;
    m_open.emplace(order, Counted{connection, address});
    ++m_total;
    m_openCount = m_total + m_pairedTotal;
    ++m_perAddress[address];
    connect(connection, &HttpConnection::encryptedAs, &m_counting,
            [this, order] { recognise(order); });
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
    (it->second.paired ? m_pairedTotal : m_total) -= 1;
    m_open.erase(it);
    m_openCount = m_total + m_pairedTotal;
    auto perAddress = m_perAddress.find(address);
    if (perAddress != m_perAddress.end() && --perAddress.value() <= 0)
        m_perAddress.erase(perAddress);
}

void TlsAcceptor::recognise(quint64 order) {
    const auto it = m_open.find(order);
    if (it == m_open.end() || it->second.paired || !it->second.connection || !m_paired ||
        m_pairedTotal >= m_limits.pairedPlaces)
        return;
    const auto& fingerprint = it->second.connection->clientFingerprint();
    if (!fingerprint || !m_paired->contains(*fingerprint))
        return;
    it->second.paired = true;
    --m_total;
    ++m_pairedTotal;
}

bool TlsAcceptor::evictOne() {
    // The one to give way: of the address that holds the most places (a flood comes from a few
    // addresses, a peer holds one or two), the one whose client has done least for it: a
    // lingering close before a wait for a request (or a handshake) before a body read from the
    // client, and of those the one whose client has been silent longest. A connection whose
    // request is being answered, whose client's bytes wait to be read, or whose body waits for
    // its reader never gives way.
    std::optional<quint64> victim;
    HttpConnection::GiveWay best{};
    int bestAddressCount = 0;
    for (const auto& [order, counted] : m_open) {
        HttpConnection* connection = counted.connection;
        if (!connection || counted.paired)
            continue;
        const int addressCount = m_perAddress.value(counted.address);
        if (victim && addressCount < bestAddressCount)
            continue;
        const auto giveWay = connection->giveWay();
        if (!giveWay)
            continue;
        const bool better = !victim || addressCount > bestAddressCount ||
                            (addressCount == bestAddressCount &&
                             (giveWay->rank > best.rank ||
                              (giveWay->rank == best.rank && giveWay->since < best.since)));
        if (better) {
            victim = order;
            best = *giveWay;
            bestAddressCount = addressCount;
        }
    }
    if (!victim)
        return false;
    HttpConnection* connection = m_open[*victim].connection;
    release(*victim);
    connection->abort();
    return true;
}

} // namespace gp
