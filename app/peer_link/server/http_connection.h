#pragma once
// One accepted TLS connection: parses its requests one after another (keep-alive), streams each
// body to its route's handler and writes the replies. It owns its TLS stream from the start of
// the handshake and deletes itself once the stream has closed; a reply that arrives after that
// is dropped. It lives on the connection thread; its handlers run on the dispatcher's thread.

#include "peer_link/server/connection_limits.h"
#include "peer_link/server/receive_buffer.h"
#include "peer_link/server/request_dispatcher.h"
#include "peer_link/server/router.h"

#include <QHostAddress>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace gp {

class ConnectionStream;

class HttpConnection : public QObject {
    Q_OBJECT
public:
    // Takes `stream` (the TLS stream, still in its handshake) from `peer`.
    HttpConnection(ConnectionStream* stream, const QHostAddress& peer,
                   std::shared_ptr<const Router> router, const ConnectionLimits& limits,
                   RequestDispatcher& dispatcher, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Closes at once; a reply still being prepared is dropped.
    void abort();
    // How readily the listener may close it to make room for a newcomer: a higher rank first,
    // and within a rank the one whose client has been silent since longest.
    struct GiveWay {
        // 3 lingering after an early reply or holding replies its client does not read, 2 in
        // the handshake or waiting for a request's headers, 1 reading a body from its client.
        int rank = 0;
        std::chrono::steady_clock::time_point since;
    };
    // Nothing while it must not give way: its request is whole and being answered, its
    // client's bytes wait to be read (a handshake's answer, a request), or its body waits for
    // its reader.
    std::optional<GiveWay> giveWay() const;
    // The handler's reply to `request`; dropped unless it is the request being handled.
    void sendReply(const RequestPtr& request, const HttpReply& reply);

    // The client's certificate fingerprint, once encrypted; none when it sent none.
    const std::optional<QString>& clientFingerprint() const { return m_clientFingerprint; }

signals:
    // Once, when the handshake is over (clientFingerprint is known).
    void encryptedAs();
    // Once, when the stream has closed; the connection deletes itself later.
    void closed();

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
    void onEncrypted();
    void newParser();
    // The idle bound: reads only stamp the time, one timer checks the stamp when it is due.
    void noteActivity();
    void stopIdleWatch();
    void checkIdle();
    // The body's minimum per window.
    void startBodyWindow();
    void checkBodyWindow();
    // Too many replies unsent: no further request is read.
    bool repliesBackedUp() const;
    void onBytesWritten();

    struct Parser;
    ConnectionStream* m_stream;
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
    bool m_closedSent = false;
    bool m_idleWatch = false;
    // Reading paused because the replies are backed up.
    bool m_writeBound = false;
    qint64 m_unsentAtActivity = 0;
    // A reply went out on it already.
    bool m_servedAny = false;
    // The body's reader held it back during the current window.
    bool m_bodyHeldBack = false;
    qint64 m_windowStartBytes = 0;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::chrono::steady_clock::time_point m_clientSince = std::chrono::steady_clock::now();
    qint64 m_discarded = 0;
    std::optional<QString> m_clientFingerprint;
    QHostAddress m_peer;
    QTimer m_headerTimer;
    QTimer m_idleTimer;
    QTimer m_lingerTimer;
    QTimer m_bodyWindowTimer;
};

} // namespace gp
