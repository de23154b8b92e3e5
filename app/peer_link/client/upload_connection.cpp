#include "peer_link/client/upload_connection.h"

#include "foundation/async.h"
#include "peer_link/client/request_watch.h"
#include "peer_link/client/upload_worker.h"

#include <QBuffer>
#include <QFile>
#include <QPointer>
#include <QUrlQuery>

#include <sys/stat.h>

namespace gp {

namespace {

// Smaller bodies go through the client itself: its connection kept alive from the pre-upload
// saves a handshake, which costs more than its slow pulling of a small body.
constexpr qint64 kOwnConnectionFrom = 4 << 20;

qint64 bodyLength(const PostRequest& request) {
    if (const auto* stream = std::get_if<QPointer<QIODevice>>(&request.data))
        return (*stream)->size() - (*stream)->pos();
    if (const auto* raw = std::get_if<QByteArray>(&request.data))
        return raw->size();
    return 0;
}

QString uploadMillisText(std::chrono::milliseconds d) {
    return QString::number(d.count()) + " ms";
}

class UploadConnection : public QObject {
    Q_OBJECT
public:
    UploadConnection(HttpClient& client, QUrl url, PostRequest request, UploadWorker::Body body)
        : m_options(client.options()), m_registry(client.registry()), m_url(std::move(url)),
          m_request(std::move(request)), m_body(std::move(body)),
          m_certificate(client.sslConfiguration().localCertificate()),
          m_key(client.sslConfiguration().privateKey()),
          m_connect(m_options.timers,
                    [this] {
                        fail(HttpError::Kind::timeout,
                             "Connecting timed out after " +
                                 uploadMillisText(m_options.connectTimeout));
                    }),
          m_send(m_options.timers,
                 [this] {
                     fail(HttpError::Kind::timeout,
                          "Sending timed out after " +
                              uploadMillisText(
                                  m_options.sendTimeout.value_or(m_options.connectTimeout)));
                 }),
          m_receive(m_options.timers,
                    [this] {
                        fail(HttpError::Kind::timeout,
                             "Receiving timed out after " +
                                 uploadMillisText(*m_options.receiveTimeout));
                    }),
          m_answer(m_options.timers, [this] {
              fail(HttpError::Kind::timeout, "Receiving timed out after " +
                                                 uploadMillisText(*m_options.answerTimeout) +
                                                 " in all");
          }) {
        if (m_request.cancelToken)
            connect(m_request.cancelToken.get(), &CancelToken::canceled, this, [this] {
                fail(HttpError::Kind::canceled, QStringLiteral("Request cancelled"));
            });
        // As the client's own requests end when the process is about to end; the worker's
        // thread must be gone before the libraries it uses are torn down.
        client.onAbortPending(this, [this] {
            fail(HttpError::Kind::canceled, QStringLiteral("Operation canceled"));
        });
    }

    ~UploadConnection() override {
        // Joins the worker: it posts nothing afterwards, and what it posted before goes with
        // this object.
        m_worker.reset();
    }

    QCoro::Task<HttpResponse> run() {
        if (m_request.cancelToken && m_request.cancelToken->isCanceled())
            throw HttpError(HttpError::Kind::canceled, QStringLiteral("Request cancelled"));
        UploadWorker::Setup setup;
        setup.host = m_url.host().toStdString();
        setup.port = quint16(m_url.port());
        setup.certificate = tls::toX509(m_certificate);
        setup.key = tls::toPkey(m_key);
        setup.head = head();
        setup.body = m_body;
        m_connect.start(m_options.connectTimeout);
        QPointer<UploadConnection> self(this);
        m_worker = std::make_unique<UploadWorker>(std::move(setup), [self](UploadEvent event) {
            // Queued for this object's thread; dropped with the object.
            QMetaObject::invokeMethod(
                self.data(),
                [self, event = std::move(event)]() mutable {
                    if (self)
                        self->handle(std::move(event));
                },
                Qt::QueuedConnection);
        });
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
            out += "Content-Length: " + QByteArray::number(m_body.length) + "\r\n";
        if (!m_options.autoDecompress)
            out += "Accept-Encoding: identity\r\n";
        return out + "Connection: close\r\n\r\n";
    }

    void handle(UploadEvent event) {
        if (m_ended)
            return;
        switch (event.type) {
        case UploadEvent::Type::handshaken:
            decideOnCertificate(event.text);
            break;
        case UploadEvent::Type::progress:
            m_worker->seen(event.type);
            progressed(event.sent);
            if (!m_ended) // the progress callback may have ended the upload
                m_send.start(m_options.sendTimeout.value_or(m_options.connectTimeout));
            break;
        case UploadEvent::Type::bodySent:
            progressed(event.sent);
            beginReceiving();
            break;
        case UploadEvent::Type::answering:
            // The peer answered before it read the whole body; no more of it is sent.
            beginReceiving();
            answerBegan();
            break;
        case UploadEvent::Type::answerData:
            m_worker->seen(event.type);
            answerBegan();
            if (m_phase == Phase::sending)
                beginReceiving();
            else if (m_options.receiveTimeout)
                m_receive.start(*m_options.receiveTimeout);
            break;
        case UploadEvent::Type::answered:
            answered(std::move(event));
            break;
        case UploadEvent::Type::failed:
            fail(event.kind, event.text);
            break;
        }
    }

    // The worker waits for this decision after its handshake, so it precedes any byte of the
    // request.
    void decideOnCertificate(const QString& fingerprint) {
        if (fingerprint.isEmpty()) {
            fail(HttpError::Kind::certificate,
                 QStringLiteral("The server presented no certificate"));
            return;
        }
        if (!m_registry->acceptCertificate(fingerprint, m_url.host(), m_url.port())) {
            fail(HttpError::Kind::certificate,
                 QStringLiteral("Certificate of %1 refused: fingerprint %2 is not the expected one")
                     .arg(endpointKey(m_url.host(), m_url.port()), fingerprint));
            return;
        }
        m_connect.stop();
        m_phase = Phase::sending;
        m_send.start(m_options.sendTimeout.value_or(m_options.connectTimeout));
        m_worker->proceed();
    }

    void progressed(qint64 sent) {
        if (m_request.onSendProgress && m_body.length > 0 && sent > m_reported) {
            m_reported = sent;
            m_request.onSendProgress(sent, m_body.length);
        }
    }

    void beginReceiving() {
        if (m_ended || m_phase == Phase::receiving)
            return;
        m_send.stop();
        m_phase = Phase::receiving;
        if (m_options.receiveTimeout)
            m_receive.start(*m_options.receiveTimeout);
    }

    // The answer as a whole has its own bound: a byte now and then keeps the receive time-out
    // from ever running out.
    void answerBegan() {
        if (m_answering || m_ended)
            return;
        m_answering = true;
        if (m_options.answerTimeout)
            m_answer.start(*m_options.answerTimeout);
    }

    void answered(UploadEvent event) {
        const int status = event.status;
        if (status < 200 || status > 299) {
            fail(HttpError::Kind::status, QStringLiteral("HTTP status %1").arg(status), status,
                 std::move(event.body));
            return;
        }
        HttpResponse response;
        response.status = status;
        response.body = std::move(event.body);
        response.headers = std::move(event.headers);
        response.peerFingerprint = event.text;
        m_response = std::move(response);
        end();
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
        m_answer.stop();
        // The worker wakes for this at every wait and ends within a piece of the body; joined
        // here, no thread of this upload outlives its end.
        m_worker.reset();
        // The awaiting request resumes from the event loop: it may end this object's life at
        // once, which must not happen inside a timer's or the token's signal.
        emit ended();
    }

    HttpClientOptions m_options;
    std::shared_ptr<FingerprintRegistry> m_registry;
    QUrl m_url;
    PostRequest m_request;
    UploadWorker::Body m_body;
    QSslCertificate m_certificate;
    QSslKey m_key;
    qint64 m_reported = 0;
    Phase m_phase = Phase::connecting;
    bool m_ended = false;
    bool m_answering = false;
    std::optional<HttpResponse> m_response;
    std::optional<HttpError> m_failure;
    Countdown m_connect, m_send, m_receive, m_answer;
    std::unique_ptr<UploadWorker> m_worker;
};

// Where the worker takes the body from. A file is opened again by name, so the worker never
// touches the caller's device; an in-memory buffer and bytes are shared, not copied; any other
// device is read here, whole, from its position.
std::optional<UploadWorker::Body> bodyFrom(const PostRequest& request) {
    UploadWorker::Body body;
    if (const auto* stream = std::get_if<QPointer<QIODevice>>(&request.data)) {
        QIODevice* device = stream->data();
        if (!device)
            throw HttpError(HttpError::Kind::other, QStringLiteral("The body is gone"));
        body.length = device->size() - device->pos();
        auto* file = qobject_cast<QFile*>(device);
        struct stat info {};
        if (file && !file->isSequential() && file->handle() >= 0 &&
            ::fstat(file->handle(), &info) == 0 && S_ISREG(info.st_mode)) {
            body.path = QFile::encodeName(file->fileName()).toStdString();
            body.device = info.st_dev;
            body.inode = info.st_ino;
            body.fileSize = info.st_size;
            body.offset = file->pos();
            if (body.fileSize != file->size())
                throw HttpError(HttpError::Kind::other,
                                QStringLiteral("The body could not be read"));
        } else if (auto* buffer = qobject_cast<QBuffer*>(device)) {
            body.bytes = buffer->data();
            body.offset = buffer->pos();
        } else {
            body.bytes = device->read(body.length);
            if (body.bytes.size() != body.length)
                throw HttpError(HttpError::Kind::other,
                                QStringLiteral("The body could not be read"));
        }
    } else if (const auto* raw = std::get_if<QByteArray>(&request.data)) {
        body.bytes = *raw;
        body.length = raw->size();
    } else {
        return std::nullopt;
    }
    return body;
}

} // namespace

QCoro::Task<HttpResponse> postUploadBody(std::shared_ptr<HttpClient> client, QUrl url,
                                         PostRequest request) {
    if (const auto* stream = std::get_if<QPointer<QIODevice>>(&request.data); stream && !*stream)
        throw HttpError(HttpError::Kind::other, QStringLiteral("The body is gone"));
    const qint64 length = bodyLength(request);
    if (length < kOwnConnectionFrom)
        co_return co_await client->post(std::move(url), std::move(request));
    auto body = bodyFrom(request);
    UploadConnection connection(*client, std::move(url), std::move(request), std::move(*body));
    co_return co_await connection.run();
}

} // namespace gp

#include "upload_connection.moc"
