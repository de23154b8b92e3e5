#pragma once
// What a route handler sees of one request and what it hands back.

#include "foundation/app_error.h"
#include "foundation/async.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

namespace gp {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Raised by RequestBody::next when the body passes its route's limit.
class BodyTooLargeError : public AppError {
public:
    BodyTooLargeError() : AppError(QStringLiteral("Request body too large")) {}
};

// The body of one request, handed over in chunks as the client sends them. The connection
// stops reading its socket while a bounded amount waits here, so a slow consumer slows the
// sender instead of filling memory. Lives as long as the request that holds it.
//
// The connection fills it on the connection thread while the handler reads it on its own
// thread: every member is guarded, and both signals reach their receivers from the event loop
// of the thread the body belongs to (the handler's) or of the connection, never from inside a
// call of the other side.
class RequestBody : public QObject {
    Q_OBJECT
public:
    RequestBody(qint64 limit, std::optional<qint64> declaredLength);

    // The route's limit and the length the client declared (none for a chunked body).
    qint64 limit() const { return m_limit; }
    std::optional<qint64> declaredLength() const { return m_declared; }

    // The next chunk, or nothing once the body is complete. Raises BodyTooLargeError when the
    // body passes the limit (a declared length above it raises before any byte is read), and
    // AppError when the connection closed or the body could not be parsed.
    QCoro::Task<std::optional<QByteArray>> next();
    // The reader wants no more: the rest is never read and the connection closes after the reply.
    void cancel();

    bool isCanceled() const;
    bool wantsData() const;
    qint64 bufferedBytes() const;
    qint64 receivedBytes() const;

    // Connection side.
    void append(QByteArray chunk);
    void finish();
    void fail(const QString& reason);
    void markTooLarge();
    bool isTooLarge() const;
    // Whether the connection may add more: it wants data and less than `bound` (or the
    // reader's own bound, when larger) waits. When the bound stops it, wantsMore follows once
    // the reader has taken a chunk.
    bool acceptsMore(qint64 bound);
    // Reader side: a reader that hands its chunks on to another thread (the disk) lets this much
    // wait, so the connection reads on while it is busy.
    void setBufferBound(qint64 bytes);

signals:
    // Emitted from the body's own event loop after the connection side changed it.
    void changed();
    // The reader took data after the bound had stopped the connection: it may read on.
    void wantsMore();

private:
    bool wantsDataLocked() const;
    // Queues one emission of changed on the body's thread unless one is queued already.
    void notifyReader();

    const qint64 m_limit;
    const std::optional<qint64> m_declared;
    mutable QMutex m_mutex;
    QList<QByteArray> m_chunks;
    qint64 m_buffered = 0;
    qint64 m_received = 0;
    bool m_complete = false;
    bool m_tooLarge = false;
    bool m_canceled = false;
    bool m_paused = false;
    qint64 m_readerBound = 0;
    std::optional<QString> m_failure;
    std::atomic<bool> m_notifyQueued = false;
};

// The connection a request came on, as its handler sees it: a handler that holds a request
// for long (a pairing waiting for the user) learns when the client has gone.
// Marked on the connection thread; closed is emitted from the handler's event loop, so a handler
// that checks isClosed and then connects to closed misses neither.
class RequestConnection : public QObject {
    Q_OBJECT
public:
    bool isClosed() const { return m_closed; }
    // Connection side; once.
    void markClosed();

signals:
    void closed();

private:
    std::atomic<bool> m_closed = false;
};

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QString path;
    QUrlQuery query;
    HttpHeaders headers; // names in lower case
    QHostAddress remoteAddress;
    // SHA-1 of the client's certificate (lower-case hex) when it presented one.
    std::optional<QString> clientFingerprint;
    std::shared_ptr<RequestBody> body;
    std::shared_ptr<RequestConnection> connection{new RequestConnection, DeleteLater{}};

    QByteArray header(const QByteArray& lowerCaseName) const;
    std::optional<QString> queryValue(const QString& key) const;
};
using RequestPtr = std::shared_ptr<HttpRequest>;

struct HttpReply {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
};

HttpReply plainTextReply(int status, const QString& text);

// No limit on a body (the handler checks the size itself).
inline constexpr qint64 kUnlimitedBody = std::numeric_limits<qint64>::max();

} // namespace gp
