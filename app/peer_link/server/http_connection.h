#pragma once
// One accepted TLS connection: parses its requests one after another (keep-alive), streams each
// body to its route's handler and writes the replies. It owns its socket and deletes itself
// once the socket has closed; a reply that arrives after that is dropped. It lives on the
// connection thread; its handlers run on the dispatcher's thread.

#include "peer_link/server/connection_limits.h"
#include "peer_link/server/receive_buffer.h"
#include "peer_link/server/request_dispatcher.h"
#include "peer_link/server/router.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace gp {

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QSslSocket* socket, std::shared_ptr<const Router> router,
                   const ConnectionLimits& limits, RequestDispatcher& dispatcher,
                   QObject* parent = nullptr);
    ~HttpConnection() override;

    // Closes at once; a reply still being prepared is dropped.
    void abort();
    // Open and no request's headers whole yet: the listener may close it to make room.
    bool awaitsFirstRequest() const { return !m_hadRequest && m_phase != Phase::Closed; }
    // The handler's reply to `request`; dropped unless it is the request being handled.
    void sendReply(const RequestPtr& request, const HttpReply& reply);

private:
    enum class Phase { AwaitingRequest, ReadingHeaders, Handling, Lingering, Closed };

    void pump();
    void schedulePump();
    bool readSocket(qint64 max);
    void parseHeaders();
    void beginRequest();
    void feedBody();
    void writeReply(const HttpReply& reply, bool withBody, bool close);
    void startNextRequest();
    void linger();
    void closeGracefully();
    // No more reading or timers; a body still awaited fails.
    void markClosed();
    void onDisconnected();
    void newParser();

    struct Parser;
    QSslSocket* m_socket;
    std::shared_ptr<const Router> m_router;
    ConnectionLimits m_limits;
    RequestDispatcher& m_dispatcher;
    std::shared_ptr<ReplyTarget> m_replyTarget = std::make_shared<ReplyTarget>();
    std::unique_ptr<Parser> m_parser;
    ReceiveBuffer m_in;
    Phase m_phase = Phase::AwaitingRequest;
    RequestPtr m_request;
    bool m_keepAlive = true;
    bool m_bodyDone = true;
    bool m_broken = false;
    bool m_pumpQueued = false;
    bool m_hadRequest = false;
    qint64 m_discarded = 0;
    std::optional<QString> m_clientFingerprint;
    QHostAddress m_peer;
    QTimer m_headerTimer;
    QTimer m_idleTimer;
    QTimer m_lingerTimer;
};

} // namespace gp
