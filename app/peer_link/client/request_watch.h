#pragma once
// Watches one reply of an HTTP client: its connect, send and receive time-outs, its deadlines
// as a whole, the size of its answer, its cancel token, its send progress, and the
// certificate decision of a new connection.

#include "peer_link/client/cancel_token.h"
#include "peer_link/client/fingerprint_registry.h"
#include "peer_link/client/http_client.h"

#include <QNetworkReply>
#include <QObject>

namespace gp {

// A single-shot countdown that also covers durations longer than a QTimer can hold.
class Countdown {
public:
    Countdown(const TimerFactory& timers, std::function<void()> onExpired);
    void start(std::chrono::milliseconds duration);
    void stop();

private:
    void arm();
    std::unique_ptr<OneShotTimer> m_timer;
    std::chrono::milliseconds m_remaining{0};
    std::function<void()> m_onExpired;
};

class RequestWatch : public QObject {
public:
    enum class Phase { connecting, sending, receiving };

    // Becomes a child of the reply; starts the connect countdown at once.
    RequestWatch(QNetworkReply* reply, const HttpClientOptions& options,
                 std::shared_ptr<FingerprintRegistry> registry, bool hasBody,
                 std::shared_ptr<CancelToken> cancelToken, SendProgress onSendProgress);

    Phase phase() const { return m_phase; }
    // Set when the watch itself ended the request (time-out, cancel, refused certificate).
    const std::optional<HttpError::Kind>& failure() const { return m_failure; }
    const QString& failureText() const { return m_failureText; }
    // The fingerprint decided on during this reply's own handshake, if it made one.
    const QString& handshakeFingerprint() const { return m_handshakeFingerprint; }

private:
    void connected();
    void beginReceiving();
    void dataArrived();
    // Ends the request when the answer declares or holds more than the limit.
    bool answerTooLarge();
    void fail(HttpError::Kind kind, const QString& text);
    void decideOnCertificate(const QList<QSslError>& errors);

    QNetworkReply* m_reply;
    HttpClientOptions m_options;
    std::shared_ptr<FingerprintRegistry> m_registry;
    bool m_hasBody;
    std::shared_ptr<CancelToken> m_cancelToken;
    SendProgress m_onSendProgress;
    Phase m_phase = Phase::connecting;
    std::optional<HttpError::Kind> m_failure;
    QString m_failureText;
    QString m_handshakeFingerprint;
    bool m_answering = false;
    Countdown m_connect, m_send, m_receive, m_total, m_answer;
};

} // namespace gp
