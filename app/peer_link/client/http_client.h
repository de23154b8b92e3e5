#pragma once
// An HTTPS client for requests to peers: HTTP/1.1 without redirects or proxy, this device's
// client certificate, no trusted roots (a peer's certificate is accepted by fingerprint through
// the registry), and time-outs for connecting, sending and receiving of its own.

#include "foundation/models/json_mapping.h"
#include "foundation/timing/one_shot_timer.h"
#include "peer_link/client/cancel_token.h"
#include "peer_link/client/fingerprint_registry.h"
#include "peer_link/client/http_error.h"

#include <QCoro/QCoroTask>
#include <QIODevice>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace gp {

// The certificate and private key that this device presents.
struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey privateKey;

    // From the PEM texts of the stored security context.
    static TlsIdentity fromPem(const QByteArray& certificatePem, const QByteArray& privateKeyPem);
};

// The largest answer body taken from a peer: far above any answer of ours (device records,
// session ids, a few texts), far below what would hurt when several arrive at once.
inline constexpr qint64 kPeerAnswerLimit = 64 * 1024;
// The answer to an upload may carry a little more (the receiver's text of a failure).
inline constexpr qint64 kUploadAnswerLimit = 1 << 20;

struct HttpClientOptions {
    using Duration = std::chrono::milliseconds;
    Duration connectTimeout{2000};
    std::optional<Duration> sendTimeout;    // none: the connect time-out
    std::optional<Duration> receiveTimeout; // none: no limit
    Duration idleTimeout{15000};            // how long a kept-alive connection may stay unused
    // The time-outs above run between bytes, so an answer trickled a byte at a time would keep
    // a request alive for ever; these two bound it as a whole. None: no such bound.
    std::optional<Duration> totalTimeout;  // from the start of the request to its answer's end
    std::optional<Duration> answerTimeout; // from the answer's headers to its end
    // A body beyond this (declared or received) ends the request.
    qint64 answerLimit = kPeerAnswerLimit;
    bool autoDecompress = true;
    TimerFactory timers = systemTimerFactory(); // of the connect, send and receive time-outs
};

// A successful answer (status 200-299).
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Fingerprint of the certificate that the server of this very answer presented.
    QString peerFingerprint;

    // The body decoded as JSON; throws a MappingError when it is not JSON or longer than
    // kPeerAnswerLimit (checked before parsing).
    Json json() const;
};

using QueryParameters = QList<QPair<QString, QString>>;
using RequestHeaders = QList<QPair<QByteArray, QByteArray>>;
using SendProgress = std::function<void(qint64 sent, qint64 total)>;

struct PostRequest {
    // No body, a JSON body, raw bytes, or a device read while sending (kept open by the caller
    // until the request ends).
    std::variant<std::monostate, Json, QByteArray, QPointer<QIODevice>> data;
    QueryParameters queryParameters;
    std::shared_ptr<CancelToken> cancelToken;
    SendProgress onSendProgress;
    RequestHeaders headers;
    // False: the connection the request opens is closed once it ends (a refused one too),
    // instead of being kept for the client's idle time.
    bool keepConnection = true;

    static PostRequest withJson(Json body) {
        PostRequest request;
        request.data = std::move(body);
        return request;
    }
};

class HttpClient {
public:
    HttpClient(HttpClientOptions options, TlsIdentity identity,
               std::shared_ptr<FingerprintRegistry> registry);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpClientOptions& options() const;
    // What its connections present and check; for connections of a caller's own.
    const QSslConfiguration& sslConfiguration() const;
    const std::shared_ptr<FingerprintRegistry>& registry() const;
    // Ends every request in flight with a failure, while the app is still whole: a request
    // still open when the process tears down would resume into objects being destroyed.
    void abortPending();
    // For a request that runs over a connection of the caller's own: abortPending() calls
    // `abort` for as long as `context` lives.
    void onAbortPending(QObject* context, std::function<void()> abort);

    // Both throw HttpError for every failure; a request in flight keeps working when the client
    // is destroyed meanwhile.
    // Overloads instead of default arguments: g++ 12 [default-arguments]
    QCoro::Task<HttpResponse> get(QUrl url, QueryParameters queryParameters,
                                  std::shared_ptr<CancelToken> cancelToken);
    QCoro::Task<HttpResponse> get(QUrl url, QueryParameters queryParameters);
    QCoro::Task<HttpResponse> get(QUrl url);
    QCoro::Task<HttpResponse> post(QUrl url, PostRequest request);
    QCoro::Task<HttpResponse> post(QUrl url);
    // Opens a connection to host:port ahead of a request, so that the request finds its
    // handshake done. The certificate is decided on as for a request, under the expectations
    // the registry holds for that endpoint now; a request made under other expectations does
    // not use the connection. Nothing is sent on it, and a failure is silent: the request
    // then connects itself.
    void preconnect(const QString& host, int port);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

// sendTimeout defaults to connectTimeout, receiveTimeout to none, idle time to 15 s.
std::shared_ptr<HttpClient>
createHttpClient(HttpClientOptions::Duration connectTimeout, TlsIdentity identity,
                 std::shared_ptr<FingerprintRegistry> registry,
                 std::optional<HttpClientOptions::Duration> receiveTimeout = {},
                 std::optional<HttpClientOptions::Duration> sendTimeout = {},
                 HttpClientOptions::Duration idleTimeout = std::chrono::seconds(15),
                 bool autoDecompress = true);

// The post as a free function.
QCoro::Task<HttpResponse> httpPost(std::shared_ptr<HttpClient> client, QUrl url,
                                   PostRequest request = {});

} // namespace gp
