// Bytes from a client after the handshake, through the server's own connection: the request
// line, headers, declared and chunked bodies, several requests one after another on one
// connection, the routes' body limits and the query. Whatever arrives, in reads of any size,
// the connection answers or closes; no handler sees more body than its route allows.

#include "foundation/app_error.h"
#include "fuzz/fuzz_target.h"
#include "peer_link/server/connection_stream.h"
#include "peer_link/server/http_connection.h"
#include "peer_link/server/request_dispatcher.h"
#include "peer_link/server/router.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// A client that sends the input in reads of `piece` bytes, reads every reply and closes once it
// has sent everything and nothing more happens.
class MemoryStream final : public gp::ConnectionStream {
public:
    MemoryStream(QByteArray input, qint64 piece) : m_input(std::move(input)), m_piece(piece) {}

    State state() const override { return m_state; }
    const std::optional<QString>& peerFingerprint() const override { return m_fingerprint; }
    bool hasBytesWaiting() const override { return m_at < m_input.size(); }
    bool hasAnsweredHello() const override { return true; }
    qint64 read(char* into, qint64 max) override {
        if (m_state != State::Encrypted)
            return -1;
        if (m_at >= m_input.size())
            return m_ended ? -1 : 0;
        const qint64 count = std::min({max, m_piece, m_input.size() - m_at});
        std::memcpy(into, m_input.constData() + m_at, std::size_t(count));
        m_at += count;
        // Like a socket that has more in its buffer than one read takes.
        if (m_at < m_input.size())
            QMetaObject::invokeMethod(this, &MemoryStream::readyRead, Qt::QueuedConnection);
        return count;
    }
    void write(QByteArray bytes) override {
        if (m_state != State::Encrypted)
            return;
        m_written += bytes.size();
        QMetaObject::invokeMethod(this, &MemoryStream::bytesWritten, Qt::QueuedConnection);
    }
    qint64 bytesToWrite() const override { return 0; }
    void disconnectFromHost() override {
        if (m_state != State::Encrypted)
            return;
        m_state = State::Closing;
        endLater();
    }
    void abort() override { m_state = State::Closed; }

    // The client has sent everything and closes its side.
    void end() {
        if (m_state != State::Encrypted)
            return;
        m_ended = true;
        emit readyRead();
        endLater();
    }
    qint64 written() const { return m_written; }

private:
    void endLater() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state == State::Closed)
                    return;
                m_state = State::Closed;
                emit disconnected();
            },
            Qt::QueuedConnection);
    }

    QByteArray m_input;
    qint64 m_piece;
    qsizetype m_at = 0;
    bool m_ended = false;
    qint64 m_written = 0;
    State m_state = State::Encrypted;
    std::optional<QString> m_fingerprint;
};

constexpr qint64 kUploadLimit = 4096;
constexpr qint64 kSmallLimit = 64;

// Reads the whole body as a route handler does; the connection must never hand it more than
// the route's limit.
QCoro::Task<gp::HttpReply> readBody(gp::RequestPtr request, qint64 limit) {
    qint64 total = 0;
    try {
        while (const auto chunk = co_await request->body->next()) {
            total += chunk->size();
            GP_FUZZ_CHECK(total <= limit);
        }
    } catch (const gp::BodyTooLargeError&) {
        co_return gp::plainTextReply(413, QStringLiteral("Payload Too Large"));
    } catch (const gp::AppError&) {
        co_return gp::plainTextReply(400, QStringLiteral("Bad Request"));
    }
    (void)request->queryValue(QStringLiteral("token"));
    co_return gp::plainTextReply(200, QString::number(total));
}

std::shared_ptr<const gp::Router> makeRouter() {
    auto router = std::make_shared<gp::Router>();
    router->add("POST", QStringLiteral("/api/upload"), kUploadLimit,
                [](gp::RequestPtr request) { return readBody(std::move(request), kUploadLimit); });
    router->add("POST", QStringLiteral("/api/pair"), kSmallLimit,
                [](gp::RequestPtr request) { return readBody(std::move(request), kSmallLimit); });
    router->add("GET", QStringLiteral("/api/info"), 0,
                [](gp::RequestPtr request) { return readBody(std::move(request), 0); });
    return router;
}

void runEvents(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

GP_FUZZ_TARGET(requests) {
    if (size < 1)
        return 0;
    static const std::shared_ptr<const gp::Router> router = makeRouter();
    gp::ConnectionLimits limits;
    limits.maxHeaderBytes = 2048;
    limits.socketReadBufferBytes = 1024;
    limits.bodyBufferBytes = 2048;
    limits.lingerBytes = 4096;
    QObject context;
    gp::RequestDispatcher dispatcher;
    dispatcher.setConnectionContext(&context);
    // The first byte sets the size of the reads the client's bytes arrive in.
    auto* stream = new MemoryStream(gp::fuzz::bytes(data + 1, size - 1), 1 + data[0] % 97);
    QPointer<gp::HttpConnection> connection = new gp::HttpConnection(
        stream, QHostAddress(QStringLiteral("10.0.0.9")), router, limits, dispatcher);
    QPointer<MemoryStream> watched(stream);
    emit stream->readyRead();
    // Each request takes a few turns of the loop (read, dispatch, handler, reply); a bounded
    // number of them, then the client closes and the connection must go.
    runEvents(int(size) + 16);
    if (watched)
        watched->end();
    runEvents(16);
    GP_FUZZ_CHECK(!connection);
    dispatcher.setConnectionContext(nullptr);
    runEvents(2);
    return 0;
}
