#include "peer_link/server/http_connection.h"

#include "foundation/async.h"
#include "peer_link/server/body_pieces.h"
#include "peer_link/server/connection_stream.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>

namespace gp {

namespace http = boost::beast::http;

struct HttpConnection::Parser {
    http::request_parser<BodyPieces> p;
    BodyPieces::Sink sink;
};

namespace {
// Reads of one body in one turn of the thread's event loop: a fast sender would otherwise keep
// the other connections, and the replies queued for them, waiting.
constexpr int kReadsPerTurn = 4;

QHostAddress plainIpv4(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}
} // namespace

HttpConnection::HttpConnection(ConnectionStream* stream, const QHostAddress& peer,
                               std::shared_ptr<const Router> router, const ConnectionLimits& limits,
                               RequestDispatcher& dispatcher, QObject* parent)
    : QObject(parent), m_stream(stream), m_router(std::move(router)), m_limits(limits),
      m_dispatcher(dispatcher) {
    m_replyTarget->connection = this;
    m_stream->setParent(this);
    m_peer = plainIpv4(peer);

    for (QTimer* timer : {&m_headerTimer, &m_idleTimer, &m_lingerTimer, &m_bodyWindowTimer})
        timer->setSingleShot(true);
    m_bodyWindowTimer.setInterval(m_limits.bodyWindowMs);
    connect(&m_bodyWindowTimer, &QTimer::timeout, this, &HttpConnection::checkBodyWindow);
    m_headerTimer.setInterval(m_limits.headerTimeoutMs);
    m_lingerTimer.setInterval(m_limits.lingerMs);
    connect(&m_headerTimer, &QTimer::timeout, this, &HttpConnection::abort);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpConnection::checkIdle);
    connect(&m_lingerTimer, &QTimer::timeout, this, &HttpConnection::closeGracefully);
    connect(m_stream, &ConnectionStream::encrypted, this, &HttpConnection::onEncrypted);
    // A pump already queued reads what came; a second one in the same turn would take twice the
    // reads a connection gets per turn (bodies in records of a byte: twice the records).
    connect(m_stream, &ConnectionStream::readyRead, this, [this] {
        if (!m_pumpQueued)
            pump();
    });
    connect(m_stream, &ConnectionStream::disconnected, this, &HttpConnection::onDisconnected);
    connect(m_stream, &ConnectionStream::bytesWritten, this, &HttpConnection::onBytesWritten);

    newParser();
    if (m_stream->state() == ConnectionStream::State::Closed)
        QMetaObject::invokeMethod(this, &HttpConnection::onDisconnected, Qt::QueuedConnection);
    else if (m_stream->isEncrypted())
        onEncrypted();
}

void HttpConnection::onEncrypted() {
    if (m_phase == Phase::Closed)
        return;
    m_clientFingerprint = m_stream->peerFingerprint();
    emit encryptedAs();
    // The first request's headers are due within the header time-out of the handshake's end.
    m_headerTimer.start();
    // Bytes that came with the handshake's last flight may wait inside the TLS layer already.
    schedulePump();
}

void HttpConnection::noteActivity() {
    m_lastActivity = std::chrono::steady_clock::now();
    if (!m_idleWatch) {
        m_idleWatch = true;
        if (!m_idleTimer.isActive())
            m_idleTimer.start(m_limits.idleTimeoutMs);
    }
}

void HttpConnection::stopIdleWatch() {
    // The timer may run on: when it fires unwatched it does nothing, and stopping and starting
    // it costs more than that.
    m_idleWatch = false;
}

void HttpConnection::checkIdle() {
    if (!m_idleWatch || m_phase == Phase::Closed)
        return;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_lastActivity);
    if (idle.count() >= m_limits.idleTimeoutMs) {
        abort();
        return;
    }
    m_idleTimer.start(int(m_limits.idleTimeoutMs - idle.count()));
}

std::optional<HttpConnection::GiveWay> HttpConnection::giveWay() const {
    switch (m_phase) {
    case Phase::Closed:
        return std::nullopt;
    case Phase::Lingering:
        return GiveWay{3, m_clientSince};
    case Phase::AwaitingRequest:
    case Phase::ReadingHeaders:
        // A client that reads none of its replies holds its own requests back.
        if (m_writeBound)
            return GiveWay{3, m_lastActivity};
        // A client that has answered the server's hello, or sent its first request, and waits
        // only for this thread to read it, keeps its place: under a flood that is the peer. (A
        // kept-alive connection was served already; pipelined requests do not make it stay.)
        if (!m_servedAny && m_stream->hasAnsweredHello() && m_stream->hasBytesWaiting())
            return std::nullopt;
        return GiveWay{2, m_clientSince};
    case Phase::Handling:
        if (m_bodyDone || !m_request || !m_request->body->wantsData() || m_bodyHeldBack ||
            m_stream->hasBytesWaiting())
            return std::nullopt;
        return GiveWay{1, m_clientSince};
    }
    return std::nullopt;
}

void HttpConnection::startBodyWindow() {
    // A body its reader holds back now may stay so for the whole window, with no read to say so.
    m_bodyHeldBack = m_request && m_request->body->wantsData() &&
                     !m_request->body->acceptsMore(m_limits.bodyBufferBytes);
    m_windowStartBytes = m_request ? m_request->body->receivedBytes() : 0;
    m_bodyWindowTimer.start();
}

void HttpConnection::checkBodyWindow() {
    if (m_phase != Phase::Handling || m_bodyDone || !m_request || !m_request->body->wantsData())
        return;
    RequestBody& body = *m_request->body;
    if (!m_bodyHeldBack && body.acceptsMore(m_limits.bodyBufferBytes)) {
        qint64 wanted = m_limits.bodyWindowMinBytes;
        if (const auto declared = body.declaredLength())
            wanted = std::min(wanted, *declared - m_windowStartBytes);
        if (body.receivedBytes() - m_windowStartBytes < wanted) {
            abort();
            return;
        }
    }
    startBodyWindow();
}

bool HttpConnection::repliesBackedUp() const {
    return m_stream->bytesToWrite() > m_limits.maxUnsentBytes;
}

void HttpConnection::onBytesWritten() {
    if (!m_writeBound || m_phase == Phase::Closed)
        return;
    // The queue moved by at least what a body must bring in a window: the client reads, if
    // slowly. (A window opened a few bytes at a time does not keep the connection.)
    const qint64 unsent = m_stream->bytesToWrite();
    if (m_unsentAtActivity - unsent >= m_limits.bodyWindowMinBytes) {
        m_unsentAtActivity = unsent;
        noteActivity();
    }
    if (!repliesBackedUp()) {
        m_writeBound = false;
        schedulePump();
    }
}

HttpConnection::~HttpConnection() {
    m_replyTarget->connection = nullptr;
    if (m_request && m_request->body)
        m_request->body->fail(QStringLiteral("Connection closed"));
    if (m_request)
        m_request->connection->markClosed();
}

void HttpConnection::newParser() {
    m_parser = std::make_unique<Parser>();
    m_parser->p.header_limit(static_cast<std::uint32_t>(m_limits.maxHeaderBytes));
    // Body limits are the routes' own, checked here; Beast's default would refuse at 1 MiB.
    // (An empty optional would compare as a limit of nothing in this Boost version.)
    m_parser->p.body_limit(std::numeric_limits<std::uint64_t>::max());
    // Each piece of the body goes on as it lies in the receive buffer.
    m_parser->sink = [this](const char* data, std::size_t size) {
        RequestBody& body = *m_request->body;
        const auto bytes = static_cast<qsizetype>(size);
        if (bytes > body.limit() - body.receivedBytes()) {
            // Cut off as soon as it passes the limit; the rest is never read.
            body.markTooLarge();
            return false;
        }
        body.append(m_in.share(data, bytes));
        return true;
    };
    m_parser->p.get().body().sink = &m_parser->sink;
}

void HttpConnection::schedulePump() {
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpQueued = false;
            pump();
        },
        Qt::QueuedConnection);
}

bool HttpConnection::readSocket(qint64 max) {
    max = std::min(max, ReceiveBuffer::kBlockSize - m_in.size());
    if (max <= 0 || !m_stream->isEncrypted())
        return false;
    // Room for the most this phase reads, not for what happens to be there: a body read soon
    // after its bytes arrived would otherwise pick a small block, and a few kilobytes of it
    // held by the reader would keep each one. The TLS layer decrypts straight into it.
    const qint64 read = m_stream->read(m_in.room(max), max);
    if (read <= 0)
        return false;
    m_in.commit(read);
    m_clientSince = std::chrono::steady_clock::now();
    return true;
}

void HttpConnection::pump() {
    switch (m_phase) {
    case Phase::AwaitingRequest:
    case Phase::ReadingHeaders:
        if (m_phase == Phase::AwaitingRequest && repliesBackedUp()) {
            // The client does not read its replies: its next request waits in the socket
            // (and holds it back), and the idle bound now watches the queue.
            if (!std::exchange(m_writeBound, true))
                m_unsentAtActivity = m_stream->bytesToWrite();
            if (!m_idleWatch)
                noteActivity();
            return;
        }
        readSocket(m_limits.maxHeaderBytes + 1024 - m_in.size());
        if (m_in.isEmpty())
            return;
        if (m_phase == Phase::AwaitingRequest) {
            m_phase = Phase::ReadingHeaders;
            m_writeBound = false;
            stopIdleWatch();
            if (!m_headerTimer.isActive())
                m_headerTimer.start();
        }
        parseHeaders();
        return;
    case Phase::Handling:
        if (m_bodyDone) {
            // The next request may come while the handler works; its bytes wait for it, up to
            // a header block, and a peer that goes away meanwhile is seen at once.
            readSocket(m_limits.maxHeaderBytes + 1024 - m_in.size());
            return;
        }
        feedBody();
        return;
    case Phase::Lingering:
        // Discarded in the receive buffer, which is not handed on any more.
        while (m_phase == Phase::Lingering && readSocket(m_limits.socketReadBufferBytes)) {
            m_discarded += m_in.size();
            m_in.clear();
            if (m_discarded > m_limits.lingerBytes)
                closeGracefully();
        }
        return;
    case Phase::Closed:
        return;
    }
}

void HttpConnection::parseHeaders() {
    while (!m_parser->p.is_header_done()) {
        boost::system::error_code ec;
        const auto used = m_parser->p.put(
            boost::asio::buffer(m_in.data(), static_cast<std::size_t>(m_in.size())), ec);
        if (ec == http::error::need_more) {
            // Nothing was consumed: keep the bytes and wait for the rest of the header block.
            if (m_in.size() > m_limits.maxHeaderBytes) {
                m_broken = true;
                writeReply(plainTextReply(400, QStringLiteral("Bad Request")), true, true);
                closeGracefully();
            }
            return;
        }
        if (ec) {
            m_broken = true;
            writeReply(plainTextReply(400, QStringLiteral("Bad Request")), true, true);
            closeGracefully();
            return;
        }
        m_in.consume(static_cast<qsizetype>(used));
        if (used == 0)
            return;
    }
    beginRequest();
}

void HttpConnection::beginRequest() {
    m_headerTimer.stop();
    auto& message = m_parser->p.get();
    auto request = std::make_shared<HttpRequest>();
    request->method = QByteArray(message.method_string().data(),
                                 static_cast<qsizetype>(message.method_string().size()));
    request->target =
        QByteArray(message.target().data(), static_cast<qsizetype>(message.target().size()));
    const auto question = request->target.indexOf('?');
    const QByteArray rawPath = question < 0 ? request->target : request->target.left(question);
    request->path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    if (question >= 0)
        request->query = QUrlQuery(QString::fromUtf8(request->target.mid(question + 1)));
    for (const auto& field : message) {
        request->headers.append(
            {QByteArray(field.name_string().data(),
                        static_cast<qsizetype>(field.name_string().size()))
                 .toLower(),
             QByteArray(field.value().data(), static_cast<qsizetype>(field.value().size()))});
    }
    request->remoteAddress = m_peer;
    request->clientFingerprint = m_clientFingerprint;

    m_keepAlive = message.keep_alive();
    m_bodyDone = m_parser->p.is_done();
    std::optional<qint64> declared;
    if (const auto length = m_parser->p.content_length())
        declared = *length > static_cast<std::uint64_t>(kUnlimitedBody)
                       ? kUnlimitedBody
                       : static_cast<qint64>(*length);

    const Route* route = m_router->match(request->method, request->path);
    request->body = makeLaterDeleted<RequestBody>(route ? route->bodyLimit : 0, declared);
    // Both belong to the handler's thread, where their signals are awaited.
    request->body->moveToThread(m_dispatcher.thread());
    request->connection->moveToThread(m_dispatcher.thread());
    m_request = request;
    m_phase = Phase::Handling;
    if (!route) {
        sendReply(request, Router::notFound());
        return;
    }
    auto& body = *request->body;
    connect(&body, &RequestBody::wantsMore, this, &HttpConnection::schedulePump);
    if (m_bodyDone) {
        body.finish();
    } else if (declared && *declared > body.limit()) {
        // Refused before a byte of it is read; the connection closes after the reply.
        body.markTooLarge();
    } else {
        m_parser->p.eager(true);
        if (request->header("expect").toLower() == "100-continue")
            m_stream->write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
        startBodyWindow();
        schedulePump();
    }
    m_dispatcher.dispatch(m_replyTarget, m_router, route, request);
}

void HttpConnection::feedBody() {
    if (!m_request || m_bodyDone)
        return;
    RequestBody& body = *m_request->body;
    int reads = 0;
    if (!body.acceptsMore(m_limits.bodyBufferBytes) && body.wantsData())
        m_bodyHeldBack = true;
    while (body.acceptsMore(m_limits.bodyBufferBytes)) {
        if (!m_in.isEmpty()) {
            boost::system::error_code ec;
            const auto used = m_parser->p.put(
                boost::asio::buffer(m_in.data(), static_cast<std::size_t>(m_in.size())), ec);
            if (body.isTooLarge())
                return;
            if (ec == http::error::need_more)
                ec = {};
            if (ec) {
                m_broken = true;
                body.fail(QStringLiteral("Malformed request body"));
                return;
            }
            m_in.consume(static_cast<qsizetype>(used));
            if (m_parser->p.is_done()) {
                m_bodyDone = true;
                m_bodyWindowTimer.stop();
                stopIdleWatch();
                body.finish();
                return;
            }
            if (used > 0)
                continue;
        }
        if (reads++ == kReadsPerTurn) {
            schedulePump();
            return;
        }
        // At most what the TLS layer holds back at once, so the bytes taken beyond the body's
        // bound stay within the socket's share.
        if (!readSocket(m_limits.socketReadBufferBytes)) {
            // Waiting for the client: the idle bound applies.
            if (!m_idleWatch)
                noteActivity();
            return;
        }
        noteActivity();
    }
    if (!body.wantsData())
        stopIdleWatch();
    else if (!body.acceptsMore(m_limits.bodyBufferBytes))
        m_bodyHeldBack = true;
}

void HttpConnection::sendReply(const RequestPtr& request, const HttpReply& reply) {
    if (m_phase != Phase::Handling || request != m_request)
        return;
    const bool close = !m_keepAlive || !m_bodyDone || m_broken;
    m_servedAny = true;
    writeReply(reply, request->method != "HEAD", close);
    m_request.reset();
    m_bodyWindowTimer.stop();
    stopIdleWatch();
    if (!close)
        startNextRequest();
    else if (!m_bodyDone && !m_broken)
        linger();
    else
        closeGracefully();
}

void HttpConnection::writeReply(const HttpReply& reply, bool withBody, bool close) {
    const auto reason = http::obsolete_reason(static_cast<http::status>(reply.status));
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                     QByteArray(reason.data(), static_cast<qsizetype>(reason.size())) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "content-length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += close ? "connection: close\r\n" : "connection: keep-alive\r\n";
    out += "\r\n";
    if (withBody)
        out += reply.body;
    m_stream->write(std::move(out));
}

void HttpConnection::startNextRequest() {
    newParser();
    m_in.trim();
    m_phase = Phase::AwaitingRequest;
    stopIdleWatch();
    noteActivity();
    schedulePump();
}

void HttpConnection::linger() {
    m_phase = Phase::Lingering;
    m_in.clear();
    m_lingerTimer.start();
    schedulePump();
}

void HttpConnection::closeGracefully() {
    if (m_phase == Phase::Closed)
        return;
    markClosed();
    m_stream->disconnectFromHost();
    if (m_stream->state() == ConnectionStream::State::Closed)
        onDisconnected();
}

void HttpConnection::abort() {
    if (m_phase == Phase::Closed && m_stream->state() == ConnectionStream::State::Closed)
        return;
    markClosed();
    m_stream->abort();
    onDisconnected();
}

void HttpConnection::markClosed() {
    m_phase = Phase::Closed;
    m_headerTimer.stop();
    stopIdleWatch();
    m_idleTimer.stop();
    m_lingerTimer.stop();
    m_bodyWindowTimer.stop();
    if (m_request) {
        m_request->body->fail(QStringLiteral("Connection closed"));
        m_request->connection->markClosed();
    }
}

void HttpConnection::onDisconnected() {
    markClosed();
    if (!std::exchange(m_closedSent, true)) {
        emit closed();
        deleteLater();
    }
}

} // namespace gp
