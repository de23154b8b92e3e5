#include "peer_link/client/upload_connection.h"

#include "foundation/async.h"
#include "peer_link/client/request_watch.h"

#include <QSslSocket>
#include <QUrlQuery>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace gp {

namespace {

namespace http = boost::beast::http;

// Smaller bodies go through the client itself: its connection kept alive from the pre-upload
// saves a handshake, which costs more than its slow pulling of a small body.
constexpr qint64 kOwnConnectionFrom = 4 << 20;
// Body bytes handed to the TLS layer at once, and at most waiting in it. Small enough that the
// socket's buffers, the TLS layer's copies and the file's pages stay in the CPU's caches: with
// 1 MiB pieces every copy on the way went to memory and sending ran 30-40 % slower, and each
// piece held the event loop for milliseconds.
constexpr qint64 kPiece = 64 * 1024;
constexpr qint64 kInFlight = 4 * kPiece;
constexpr std::uint32_t kAnswerHeaderLimit = 16 * 1024;
constexpr std::uint64_t kAnswerBodyLimit = 1 << 20;

QString millisText(std::chrono::milliseconds d) {
    return QString::number(d.count()) + " ms";
}

class UploadConnection : public QObject {
    Q_OBJECT
public:
    UploadConnection(const HttpClient& client, QUrl url, PostRequest request, QIODevice* device,
                     QByteArray bytes)
        : m_options(client.options()), m_registry(client.registry()), m_url(std::move(url)),
          m_request(std::move(request)), m_device(device), m_bytes(std::move(bytes)),
          m_connect(m_options.timers, [this] {
              fail(HttpError::Kind::timeout,
                   "Connecting timed out after " + millisText(m_options.connectTimeout));
          }),
          m_send(m_options.timers, [this] {
              fail(HttpError::Kind::timeout,
                   "Sending timed out after " +
                       millisText(m_options.sendTimeout.value_or(m_options.connectTimeout)));
          }),
          m_receive(m_options.timers, [this] {
              fail(HttpError::Kind::timeout,
                   "Receiving timed out after " + millisText(*m_options.receiveTimeout));
          }) {
        m_length = m_device ? m_device->size() - m_device->pos() : m_bytes.size();
        m_socket.setSslConfiguration(client.sslConfiguration());
        m_parser.header_limit(kAnswerHeaderLimit);
        m_parser.body_limit(kAnswerBodyLimit);
        connect(&m_socket, &QSslSocket::connected, this,
                [this] { m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        // The handshake waits for this slot, so the decision precedes any byte of the request.
        connect(&m_socket, &QSslSocket::sslErrors, this, &UploadConnection::decideOnCertificate);
        connect(&m_socket, &QSslSocket::encrypted, this, &UploadConnection::beginSending);
        connect(&m_socket, &QSslSocket::bytesWritten, this, &UploadConnection::written);
        connect(&m_socket, &QSslSocket::encryptedBytesWritten, this, &UploadConnection::written);
        connect(&m_socket, &QSslSocket::readyRead, this, &UploadConnection::readAnswer);
        connect(&m_socket, &QSslSocket::errorOccurred, this, &UploadConnection::socketFailed);
        if (m_request.cancelToken)
            connect(m_request.cancelToken.get(), &CancelToken::canceled, this, [this] {
                fail(HttpError::Kind::canceled, QStringLiteral("Request cancelled"));
            });
    }

    QCoro::Task<HttpResponse> run() {
        if (m_request.cancelToken && m_request.cancelToken->isCanceled())
            throw HttpError(HttpError::Kind::canceled, QStringLiteral("Request cancelled"));
        m_connect.start(m_options.connectTimeout);
        m_socket.connectToHostEncrypted(m_url.host(), quint16(m_url.port()));
        if (!m_ended)
            co_await signalFromEventLoop(this, &UploadConnection::ended);
        if (m_failure)
            throw *m_failure;
        co_return *m_response;
    }

signals:
    void ended();

private:
    enum class Phase { connecting, sending, receiving };

    QByteArray head() const {
        QUrl target = m_url;
        if (!m_request.queryParameters.isEmpty()) {
            QUrlQuery query(target);
            for (const auto& [key, value] : m_request.queryParameters)
                query.addQueryItem(key, value);
            target.setQuery(query);
        }
        QByteArray out = "POST " + target.path(QUrl::FullyEncoded).toLatin1();
        if (target.hasQuery())
            out += '?' + target.query(QUrl::FullyEncoded).toLatin1();
        out += " HTTP/1.1\r\nHost: " + m_url.host().toLatin1() + ':' +
               QByteArray::number(m_url.port()) + "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : m_request.headers) {
            hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
            out += name + ": " + value + "\r\n";
        }
        if (!hasLength)
            out += "Content-Length: " + QByteArray::number(m_length) + "\r\n";
        if (!m_options.autoDecompress)
            out += "Accept-Encoding: identity\r\n";
        return out + "Connection: close\r\n\r\n";
    }

    void decideOnCertificate(const QList<QSslError>& errors) {
        const QSslCertificate peer = m_socket.peerCertificate();
        if (peer.isNull()) {
            fail(HttpError::Kind::certificate,
                 QStringLiteral("The server presented no certificate"));
            return;
        }
        const QString fingerprint = certificateSha1(peer);
        if (!m_registry->acceptCertificate(fingerprint, m_url.host(), m_url.port())) {
            // Not ignoring the errors ends the handshake; its failure says why.
            m_refusal =
                QStringLiteral("Certificate of %1 refused: fingerprint %2 is not the expected one")
                    .arg(endpointKey(m_url.host(), m_url.port()), fingerprint);
            return;
        }
        // Only the errors of exactly this certificate are ignored.
        QList<QSslError> own;
        for (const auto& error : errors)
            if (error.certificate() == peer)
                own << error;
        m_socket.ignoreSslErrors(own);
    }

    void beginSending() {
        if (m_ended)
            return;
        m_connect.stop();
        m_phase = Phase::sending;
        m_socket.write(head());
        m_send.start(m_options.sendTimeout.value_or(m_options.connectTimeout));
        pump();
    }

    // Hands the next pieces of the body to the TLS layer while little of it waits there.
    void pump() {
        while (!m_ended && m_phase == Phase::sending && m_queued < m_length &&
               m_socket.bytesToWrite() + m_socket.encryptedBytesToWrite() < kInFlight) {
            const qint64 size = std::min(kPiece, m_length - m_queued);
            qint64 taken = 0;
            if (m_device) {
                m_piece.resize(size);
                taken = m_device->read(m_piece.data(), size);
                if (taken > 0)
                    m_socket.write(m_piece.constData(), taken);
            } else {
                taken = m_socket.write(m_bytes.constData() + m_queued, size);
            }
            if (taken <= 0) {
                fail(HttpError::Kind::other, QStringLiteral("The body could not be read"));
                return;
            }
            m_queued += taken;
        }
    }

    // Bytes left the TLS layer: progress, more of the body, or the wait for the answer.
    void written() {
        if (m_ended || m_phase != Phase::sending)
            return;
        pump();
        const qint64 waiting = m_socket.bytesToWrite() + m_socket.encryptedBytesToWrite();
        const qint64 sent = std::clamp<qint64>(m_queued - waiting, 0, m_length);
        if (m_request.onSendProgress && m_length > 0 && sent > m_reported) {
            m_reported = sent;
            m_request.onSendProgress(sent, m_length);
        }
        if (m_queued >= m_length && waiting == 0)
            beginReceiving();
        else
            m_send.start(m_options.sendTimeout.value_or(m_options.connectTimeout));
    }

    void beginReceiving() {
        m_send.stop();
        m_phase = Phase::receiving;
        if (m_options.receiveTimeout)
            m_receive.start(*m_options.receiveTimeout);
    }

    void readAnswer() {
        if (m_ended)
            return;
        // The peer may answer before it read the whole body; no more of it is sent then.
        if (m_phase == Phase::sending)
            beginReceiving();
        else if (m_options.receiveTimeout)
            m_receive.start(*m_options.receiveTimeout);
        m_answer += m_socket.readAll();
        while (!m_answer.isEmpty() && !m_parser.is_done()) {
            boost::system::error_code ec;
            const auto used = m_parser.put(
                boost::asio::buffer(m_answer.constData(), std::size_t(m_answer.size())), ec);
            if (ec == http::error::need_more)
                break;
            if (ec) {
                fail(HttpError::Kind::other, QStringLiteral("Malformed answer: %1")
                                                 .arg(QString::fromStdString(ec.message())));
                return;
            }
            m_answer.remove(0, qsizetype(used));
            if (used == 0)
                break;
        }
        if (m_parser.is_done())
            answered();
    }

    void answered() {
        auto& message = m_parser.get();
        const int status = int(message.result_int());
        QByteArray body = QByteArray::fromStdString(message.body());
        if (status < 200 || status > 299) {
            fail(HttpError::Kind::status, QStringLiteral("HTTP status %1").arg(status), status,
                 std::move(body));
            return;
        }
        HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        for (const auto& field : message)
            response.headers.append(
                {QByteArray(field.name_string().data(), qsizetype(field.name_string().size())),
                 QByteArray(field.value().data(), qsizetype(field.value().size()))});
        response.peerFingerprint = certificateSha1(m_socket.peerCertificate());
        m_response = std::move(response);
        end();
    }

    void socketFailed(QAbstractSocket::SocketError error) {
        if (m_ended)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError && m_phase != Phase::connecting) {
            // A closed connection may still hold the whole answer.
            readAnswer();
            if (!m_ended)
                fail(HttpError::Kind::other,
                     QStringLiteral("The connection closed before the answer"));
            return;
        }
        const bool connecting = m_phase == Phase::connecting;
        if (error == QAbstractSocket::SslHandshakeFailedError)
            fail(HttpError::Kind::certificate, m_refusal.value_or(m_socket.errorString()));
        else if (connecting && (error == QAbstractSocket::ConnectionRefusedError ||
                                error == QAbstractSocket::HostNotFoundError ||
                                error == QAbstractSocket::NetworkError ||
                                error == QAbstractSocket::RemoteHostClosedError))
            fail(HttpError::Kind::connection, m_socket.errorString());
        else
            fail(HttpError::Kind::other, m_socket.errorString());
    }

    void fail(HttpError::Kind kind, const QString& text, std::optional<int> status = {},
              QByteArray body = {}) {
        if (m_ended)
            return;
        m_failure.emplace(kind, text, status, std::move(body));
        end();
    }

    void end() {
        m_ended = true;
        m_connect.stop();
        m_send.stop();
        m_receive.stop();
        m_socket.abort();
        // The awaiting request resumes from the event loop: it may end this object's life at
        // once, which must not happen inside the socket's signal or this one.
        emit ended();
    }

    HttpClientOptions m_options;
    std::shared_ptr<FingerprintRegistry> m_registry;
    QUrl m_url;
    PostRequest m_request;
    QIODevice* m_device;
    QByteArray m_bytes;
    qint64 m_length = 0;
    qint64 m_queued = 0;
    qint64 m_reported = 0;
    std::optional<QString> m_refusal;
    QByteArray m_piece;
    QByteArray m_answer;
    http::response_parser<http::string_body> m_parser;
    QSslSocket m_socket;
    Phase m_phase = Phase::connecting;
    bool m_ended = false;
    std::optional<HttpResponse> m_response;
    std::optional<HttpError> m_failure;
    Countdown m_connect, m_send, m_receive;
};

} // namespace

QCoro::Task<HttpResponse> postUploadBody(std::shared_ptr<HttpClient> client, QUrl url,
                                         PostRequest request) {
    QIODevice* device = nullptr;
    QByteArray bytes;
    if (const auto* stream = std::get_if<QPointer<QIODevice>>(&request.data)) {
        device = stream->data();
        if (!device)
            throw HttpError(HttpError::Kind::other, QStringLiteral("The body is gone"));
    } else if (const auto* raw = std::get_if<QByteArray>(&request.data)) {
        bytes = *raw;
    }
    const qint64 length = device ? device->size() - device->pos() : bytes.size();
    if (length < kOwnConnectionFrom)
        co_return co_await client->post(std::move(url), std::move(request));
    UploadConnection connection(*client, std::move(url), std::move(request), device,
                                std::move(bytes));
    co_return co_await connection.run();
}

} // namespace gp

#include "upload_connection.moc"
