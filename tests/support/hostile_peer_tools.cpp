#include "support/hostile_peer_tools.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace gp::test {

namespace {
// What an endless answer keeps queued at most: the client's reading sets the pace.
constexpr qint64 kQueued = 256 * 1024;
constexpr qint64 kPiece = 16 * 1024;
} // namespace

HostileAnswerServer::HostileAnswerServer(const TestIdentity& identity, QObject* parent)
    : QObject(parent) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.privateKey);
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    m_server.setSslConfiguration(config);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        while (m_server.hasPendingConnections())
            serve(static_cast<QSslSocket*>(m_server.nextPendingConnection()));
    });
    connect(&m_server, &QSslServer::errorOccurred, this,
            [](QSslSocket* socket, auto) { socket->deleteLater(); });
}

bool HostileAnswerServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

int HostileAnswerServer::openConnections() const {
    int open = 0;
    for (const QSslSocket* socket : m_server.findChildren<QSslSocket*>())
        open += socket->state() == QAbstractSocket::ConnectedState;
    return open;
}

void HostileAnswerServer::serve(QSslSocket* socket) {
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
        received->append(socket->readAll());
        const qsizetype end = received->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // A request body is not read: what follows the headers is taken as the next request.
        received->remove(0, end + 4);
        ++m_requests;
        const bool endsItsAnswer = m_answer.body == Body::fixed;
        answer(socket);
        // After an endless or trickled answer nothing more is answered on this connection.
        if (!endsItsAnswer)
            disconnect(socket, &QSslSocket::readyRead, socket, nullptr);
    });
}

void HostileAnswerServer::answer(QSslSocket* socket) {
    const Answer a = m_answer;
    socket->write(a.head + "\r\n\r\n" + a.fixed);
    m_sent += a.fixed.size();
    auto left = std::make_shared<qint64>(std::max<qint64>(0, a.maxBytes - a.fixed.size()));
    const QPointer<QSslSocket> guard(socket);
    if (a.body == Body::endless) {
        auto refill = [this, guard, left, fill = a.fill] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            while (*left > 0 && guard->bytesToWrite() < kQueued) {
                const qint64 n = std::min(*left, kPiece);
                guard->write(QByteArray(n, fill));
                *left -= n;
                m_sent += n;
            }
            if (*left == 0)
                guard->disconnectFromHost();
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, refill);
        refill();
    } else if (a.body == Body::trickle) {
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, guard, left, timer, fill = a.fill] {
            if (!guard)
                return;
            if (*left == 0) {
                timer->stop();
                guard->disconnectFromHost();
                return;
            }
            guard->write(QByteArray(1, fill));
            --*left;
            ++m_sent;
        });
        timer->start(a.gap);
    }
}

} // namespace gp::test
