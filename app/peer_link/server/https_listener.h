#pragma once
// The TLS listener of the server: takes connections after their handshake, keeps the bounds on
// how many are open at once and from one address, and hands each to an HttpConnection. At the
// total bound a newcomer takes the place of the oldest connection that has not sent a whole
// request yet, so connections left idle cannot lock out a peer with a real request.

#include "peer_link/server/connection_limits.h"
#include "peer_link/server/router.h"

#include <QHash>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>

#include <map>
#include <memory>

namespace gp {

class HttpsListener : public QSslServer {
    Q_OBJECT
public:
    HttpsListener(std::shared_ptr<const Router> router, const QSslConfiguration& tls,
                  const ConnectionLimits& limits = {}, QObject* parent = nullptr);
    ~HttpsListener() override;

    // The server's TLS configuration from PEM texts. A client certificate is asked for but not
    // required, so routes can tell which device calls without refusing one that has none.
    static QSslConfiguration tlsConfiguration(const QByteArray& certificatePem,
                                              const QByteArray& privateKeyPem);

    // Binds or raises an AppError with the reason.
    void bind(const QHostAddress& address, quint16 port);
    // Stops listening and closes every connection at once; replies still pending are dropped.
    void closeAll();

    int openConnections() const { return m_total; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Counted {
        QPointer<QSslSocket> socket;
        QString address;
    };

    void takePending();
    void count(QSslSocket* socket, const QString& address);
    void release(quint64 order);
    // Closes the oldest connection still in its handshake or before its first request; answers
    // whether there was one.
    bool evictOldestIdle();

    std::shared_ptr<const Router> m_router;
    ConnectionLimits m_limits;
    QObject m_counting;
    // Every counted connection by the order of its arrival.
    std::map<quint64, Counted> m_open;
    quint64 m_nextOrder = 0;
    QHash<QString, int> m_perAddress;
    int m_total = 0;
};

} // namespace gp
