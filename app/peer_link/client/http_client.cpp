#include "peer_link/client/http_client.h"

#include "foundation/async.h"
#include "foundation/utils/tcp_no_delay.h"
#include "peer_link/client/answer_encoding.h"
#include "peer_link/client/request_watch.h"

#include <QCryptographicHash>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrlQuery>

namespace gp {

TlsIdentity TlsIdentity::fromPem(const QByteArray& certificatePem,
                                 const QByteArray& privateKeyPem) {
    return {QSslCertificate(certificatePem, QSsl::Pem),
            QSslKey(privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey)};
}

Json HttpResponse::json() const {
    if (body.size() > kPeerAnswerLimit)
        throw MappingError(QStringLiteral("JSON of %1 bytes, more than %2")
                               .arg(body.size())
                               .arg(kPeerAnswerLimit));
    return parseJson(body);
}

struct HttpClient::Core {
    HttpClientOptions options;
    QSslConfiguration ssl;
    std::shared_ptr<FingerprintRegistry> registry;
    // Deleted from the event loop: the last request may end inside a signal of one of its replies.
    LaterDeleted<QNetworkAccessManager> manager{new QNetworkAccessManager};
    QList<QPair<QPointer<QObject>, std::function<void()>>> ownConnections;
    // Per endpoint, how many requests ended while their connection was still being made: each
    // such end leaves a handshake going on for nobody, and the requests after it go on a
    // connection of their own.
    QHash<QString, int> generations;

    int generationOf(const QString& host, int port) const {
        return generations.value(endpointKey(host, port));
    }
    void leaveConnectionBehind(const QString& host, int port) {
        if (generations.size() >= kMaxGenerations)
            generations.clear(); // an endpoint forgotten goes back to its first connections
        ++generations[endpointKey(host, port)];
    }
    static constexpr qsizetype kMaxGenerations = 4096;
};

namespace {

// A kept-alive connection is reused without a new handshake, so a connection must only ever
// carry requests that expect what its handshake was checked against. The manager keys its
// connections by the peer verify name too: each set of expectations gets a name of its own,
// and a request never reuses a connection opened under another set (or under none).
//
// A request that ends while its connection is still being made leaves the handshake going on:
// whatever comes of it reaches the requests queued on that connection, which then never get a
// certificate check of their own (the toolkit hands a connection's handshake failure to every
// request waiting for it). The endpoint's generation, counted up at each such end, keeps the
// requests after it off that connection.
QString connectionNameFor(const QStringList& expectations, int generation) {
    const QString suffix = generation > 0 ? QStringLiteral("g%1").arg(generation) : QString();
    if (expectations.isEmpty())
        return generation > 0 ? QStringLiteral("n%1.pin.invalid").arg(suffix) : QString();
    const QByteArray digest =
        QCryptographicHash::hash(expectations.join(QLatin1Char(',')).toLatin1(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(24);
    return QStringLiteral("p%1%2.pin.invalid").arg(QString::fromLatin1(digest), suffix);
}

// The toolkit opens a connection ahead of a request through a reply of its own, under this
// scheme.
bool isPreconnect(const QNetworkReply* reply) {
    return reply->url().scheme() == QLatin1String("preconnect-https");
}

// The certificate of a connection opened ahead of a request: accepted as a request would accept
// it, else the handshake ends.
void decideOnPreconnectCertificate(FingerprintRegistry& registry, QNetworkReply* reply,
                                   const QList<QSslError>& errors) {
    const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
    const QUrl url = reply->url();
    if (peer.isNull() || !registry.acceptCertificate(certificateSha1(peer), url.host(), url.port()))
        return;
    QList<QSslError> own;
    for (const auto& error : errors)
        if (error.certificate() == peer)
            own << error;
    reply->ignoreSslErrors(own);
}

bool isConnectFailure(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

HttpError::Kind kindOf(QNetworkReply::NetworkError error, RequestWatch::Phase phase) {
    if (error == QNetworkReply::TimeoutError)
        return HttpError::Kind::timeout;
    if (error == QNetworkReply::SslHandshakeFailedError)
        return HttpError::Kind::certificate;
    if (error == QNetworkReply::OperationCanceledError)
        return HttpError::Kind::canceled;
    if (isConnectFailure(error) && phase == RequestWatch::Phase::connecting)
        return HttpError::Kind::connection;
    return HttpError::Kind::other;
}

QCoro::Task<HttpResponse> perform(std::shared_ptr<HttpClient::Core> core, QByteArray verb, QUrl url,
                                  PostRequest request) {
    if (request.cancelToken && request.cancelToken->isCanceled())
        throw HttpError(HttpError::Kind::canceled, QStringLiteral("Request cancelled"));

    if (!request.queryParameters.isEmpty()) {
        QUrlQuery query(url);
        for (const auto& [key, value] : request.queryParameters)
            query.addQueryItem(key, value);
        url.setQuery(query);
    }

    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(
        QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
        request.keepConnection
            ? static_cast<int>(
                  std::chrono::duration_cast<std::chrono::seconds>(core->options.idleTimeout)
                      .count())
            : 0);
    req.setTransferTimeout(0); // the watch keeps the time-outs
    req.setSslConfiguration(core->ssl);
    // Compressed answers are inflated here, within the answer's bound, not by the toolkit.
    req.setRawHeader("Accept-Encoding",
                     core->options.autoDecompress ? kAcceptedAnswerEncodings : "identity");

    QByteArray bytes;
    QIODevice* device = nullptr;
    bool hasBody = false;
    if (const auto* json = std::get_if<Json>(&request.data)) {
        bytes = QByteArray::fromStdString(json->dump());
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        hasBody = true;
    } else if (const auto* raw = std::get_if<QByteArray>(&request.data)) {
        bytes = *raw;
        hasBody = !bytes.isEmpty();
    } else if (const auto* stream = std::get_if<QPointer<QIODevice>>(&request.data)) {
        device = stream->data();
        if (!device)
            throw HttpError(HttpError::Kind::other, QStringLiteral("The body is gone"));
        hasBody = true;
    }
    for (const auto& [header, value] : request.headers)
        req.setRawHeader(header, value);

    for (int attempt = 0;; ++attempt) {
        req.setPeerVerifyName(
            connectionNameFor(core->registry->currentExpectations(url.host(), url.port()),
                              core->generationOf(url.host(), url.port())));
        QNetworkReply* raw = nullptr;
        if (verb == "GET")
            raw = core->manager->get(req);
        else if (device)
            raw = core->manager->sendCustomRequest(req, verb, device);
        else
            raw = core->manager->sendCustomRequest(req, verb, bytes);
        LaterDeleted<QNetworkReply> reply(raw);
        // A new connection has just finished its handshake: its body bytes are not held back.
        QObject::connect(
            reply.get(), &QNetworkReply::encrypted, reply.get(),
            [host = url.host(), port = url.port()] { disableNagleTowards(host, port); });
        auto* watch = new RequestWatch(reply.get(), core->options, core->registry, hasBody,
                                       request.cancelToken, request.onSendProgress);

        // Resumed after abort() or the reply's own end has returned: the caller may drop the client
        // (and with it the manager, the reply and the watch) as soon as this returns.
        co_await finishedFromEventLoop(reply.get());

        if (watch->failure()) {
            if (watch->phase() == RequestWatch::Phase::connecting &&
                *watch->failure() != HttpError::Kind::certificate)
                core->leaveConnectionBehind(url.host(), url.port());
            throw HttpError(*watch->failure(), watch->failureText());
        }

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            const int code = status.toInt();
            if (reply->bytesAvailable() > core->options.answerLimit)
                throw HttpError(HttpError::Kind::other, answerTooLarge(core->options.answerLimit));
            QByteArray body = reply->readAll();
            if (core->options.autoDecompress) {
                try {
                    body = inflateAnswer(reply->rawHeader("Content-Encoding"), body,
                                         core->options.answerLimit);
                } catch (const HttpError&) {
                    // An error status stands whatever its body: an unreadable one is kept as sent.
                    if (code >= 200 && code <= 299)
                        throw;
                }
            }
            if (code < 200 || code > 299)
                throw HttpError(HttpError::Kind::status, QStringLiteral("HTTP status %1").arg(code),
                                code, std::move(body));
            if (reply->error() != QNetworkReply::NoError)
                throw HttpError(HttpError::Kind::other, reply->errorString());
            HttpResponse response;
            response.status = code;
            response.body = std::move(body);
            response.headers = reply->rawHeaderPairs();
            response.peerFingerprint = certificateSha1(reply->sslConfiguration().peerCertificate());
            if (response.peerFingerprint.isEmpty())
                response.peerFingerprint = watch->handshakeFingerprint();
            co_return response;
        }
        if (reply->error() == QNetworkReply::NoError)
            throw HttpError(HttpError::Kind::other, QStringLiteral("No HTTP answer"));
        // The toolkit fails every request waiting for a connection when one handshake of that
        // connection fails, also a request whose own handshake was fine or never began. One
        // whose certificate was not even looked at failed on another's handshake: it has sent
        // nothing yet, so it goes once more, on a connection of its own.
        if (attempt == 0 && !device && reply->error() == QNetworkReply::SslHandshakeFailedError &&
            watch->handshakeFingerprint().isEmpty()) {
            core->leaveConnectionBehind(url.host(), url.port());
            if (request.cancelToken && request.cancelToken->isCanceled())
                throw HttpError(HttpError::Kind::canceled, QStringLiteral("Request cancelled"));
            continue;
        }
        throw HttpError(kindOf(reply->error(), watch->phase()), reply->errorString());
    }
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options, TlsIdentity identity,
                       std::shared_ptr<FingerprintRegistry> registry)
    : m_core(std::make_shared<Core>()) {
    m_core->options = options;
    m_core->registry = std::move(registry);

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates({}); // no authority is trusted; certificates are decided by fingerprint
    ssl.setLocalCertificate(identity.certificate);
    ssl.setPrivateKey(identity.privateKey);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    // Every new connection makes a full handshake, so every one of them is decided on.
    ssl.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    ssl.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    ssl.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    m_core->ssl = ssl;

    m_core->manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_core->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_core->manager->setStrictTransportSecurityEnabled(false);
    // Requests decide on their certificates through their own replies; a connection opened
    // ahead of a request has only the manager's signals.
    QNetworkAccessManager* manager = m_core->manager.get();
    QObject::connect(manager, &QNetworkAccessManager::sslErrors, manager,
                     [registry = m_core->registry](QNetworkReply* reply,
                                                   const QList<QSslError>& errors) {
                         if (isPreconnect(reply))
                             decideOnPreconnectCertificate(*registry, reply, errors);
                     });
    QObject::connect(manager, &QNetworkAccessManager::encrypted, manager,
                     [](QNetworkReply* reply) {
                         if (isPreconnect(reply))
                             disableNagleTowards(reply->url().host(), reply->url().port());
                     });
}

void HttpClient::preconnect(const QString& host, int port) {
    if (port < 1 || port > 65535)
        return;
    // The name a request to this endpoint would use now, generation included, so that the
    // request finds this connection.
    const QString name = connectionNameFor(m_core->registry->currentExpectations(host, port),
                                           m_core->generationOf(host, port));
    m_core->manager->connectToHostEncrypted(host, quint16(port), m_core->ssl, name);
}

HttpClient::~HttpClient() = default;

void HttpClient::abortPending() {
    for (QNetworkReply* reply : m_core->manager->findChildren<QNetworkReply*>())
        if (reply->isRunning())
            reply->abort();
    const auto own = std::exchange(m_core->ownConnections, {});
    for (const auto& [context, abort] : own)
        if (context)
            abort();
}

void HttpClient::onAbortPending(QObject* context, std::function<void()> abort) {
    m_core->ownConnections.removeIf([](const auto& entry) { return entry.first.isNull(); });
    m_core->ownConnections.append({QPointer<QObject>(context), std::move(abort)});
}

const HttpClientOptions& HttpClient::options() const {
    return m_core->options;
}

const QSslConfiguration& HttpClient::sslConfiguration() const {
    return m_core->ssl;
}

const std::shared_ptr<FingerprintRegistry>& HttpClient::registry() const {
    return m_core->registry;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, QueryParameters queryParameters,
                                          std::shared_ptr<CancelToken> cancelToken) {
    PostRequest request;
    request.queryParameters = std::move(queryParameters);
    request.cancelToken = std::move(cancelToken);
    return perform(m_core, QByteArrayLiteral("GET"), std::move(url), std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, QueryParameters queryParameters) {
    return get(std::move(url), std::move(queryParameters), {});
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url) { return get(std::move(url), {}, {}); }

QCoro::Task<HttpResponse> HttpClient::post(QUrl url) { return post(std::move(url), PostRequest{}); }

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, PostRequest request) {
    return perform(m_core, QByteArrayLiteral("POST"), std::move(url), std::move(request));
}

std::shared_ptr<HttpClient>
createHttpClient(HttpClientOptions::Duration connectTimeout, TlsIdentity identity,
                 std::shared_ptr<FingerprintRegistry> registry,
                 std::optional<HttpClientOptions::Duration> receiveTimeout,
                 std::optional<HttpClientOptions::Duration> sendTimeout,
                 HttpClientOptions::Duration idleTimeout, bool autoDecompress) {
    HttpClientOptions options;
    options.connectTimeout = connectTimeout;
    options.sendTimeout = sendTimeout.value_or(connectTimeout);
    options.receiveTimeout = receiveTimeout;
    options.idleTimeout = idleTimeout;
    options.autoDecompress = autoDecompress;
    return std::make_shared<HttpClient>(options, std::move(identity), std::move(registry));
}

QCoro::Task<HttpResponse> httpPost(std::shared_ptr<HttpClient> client, QUrl url,
                                   PostRequest request) {
    co_return co_await client->post(std::move(url), std::move(request));
}

} // namespace gp
