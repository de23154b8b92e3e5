#pragma once
// The server's listener. Its connections live on a thread of their own, which does the TLS
// reads, the parsing and the writes of replies, so a large upload never holds up the window;
// the route handlers run on the thread that made the listener (they change the app's shared
// state), and each body streams to its handler from the connection thread.

#include "peer_link/server/connection_limits.h"
#include "peer_link/server/paired_clients.h"
#include "peer_link/server/request_dispatcher.h"
#include "peer_link/server/router.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QThread>

#include <memory>

namespace gp {

class TlsAcceptor;

class HttpsListener : public QObject {
    Q_OBJECT
public:
    HttpsListener(std::shared_ptr<const Router> router, const QSslConfiguration& tls,
                  const ConnectionLimits& limits = {},
                  std::shared_ptr<const PairedClients> paired = nullptr, QObject* parent = nullptr);
    // Closes every connection and ends the connection thread.
    ~HttpsListener() override;

    // The server's TLS configuration from PEM texts. A client certificate is asked for but not
    // required, so routes can tell which device calls without refusing one that has none.
    static QSslConfiguration tlsConfiguration(const QByteArray& certificatePem,
                                              const QByteArray& privateKeyPem);

    // Binds or raises an AppError with the reason.
    void bind(const QHostAddress& address, quint16 port);
    // Stops listening and closes every connection at once; replies still pending are dropped.
    void closeAll();

    int openConnections() const;
    // The most connections one turn of the connection thread took off the kernel's queue since
    // the start or the last reset.
    int mostAcceptedInATurn() const;
    void resetAcceptCount();
    // The bound address and port; null and 0 while not listening.
    QHostAddress serverAddress() const { return m_address; }
    quint16 serverPort() const { return m_port; }
    // Where the connections read, parse and write.
    QThread* connectionThread() { return &m_thread; }

private:
    // Runs `work` on the connection thread and waits for it.
    void onConnectionThread(const std::function<void()>& work);

    QThread m_thread;
    RequestDispatcher m_dispatcher;
    TlsAcceptor* m_acceptor = nullptr;
    QHostAddress m_address;
    quint16 m_port = 0;
};

} // namespace gp
