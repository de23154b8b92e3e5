/*
 * Takes one network reply through connecting, sending and receiving, with a countdown for each
 * phase and two more for the whole request and the whole answer. The reply's signals move the
 * phase forward and restart countdowns. Time-outs, the cancel token and an oversized answer all go
 * through fail(), which records the reason and then aborts the reply; a refused fingerprint
 * records its reason too but leaves it to Qt to end the handshake.
 */
#include "peer_link/client/request_watch.h"

#include <QSslConfiguration>

#include <algorithm>

namespace gp {

namespace {
// A QTimer holds an int of milliseconds; longer countdowns run in steps of a day.
constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24);

QString millisText(std::chrono::milliseconds d) {
    return QString::number(d.count()) + " ms";
}
} // namespace

Countdown::Countdown(const TimerFactory& timers, std::function<void()> onExpired)
    : m_timer(timers()), m_onExpired(std::move(onExpired)) {}

void Countdown::start(std::chrono::milliseconds duration) {
    m_remaining = duration;
    arm();
}

// Takes one step off the remaining time and starts the timer for it; the timer's callback arms the
// next step until nothing remains. A countdown of 60 hours runs as 24, 24 and 12 hours, and only
// the last step calls m_onExpired.
void Countdown::arm() {
    const auto step = std::min(m_remaining, kLongestStep);
    m_remaining -= step;
    m_timer->start(step, [this] {
        if (m_remaining.count() > 0)
            arm();
        else
            m_onExpired();
    });
}

void Countdown::stop() {
    m_timer->stop();
    m_remaining = std::chrono::milliseconds(0);
}

// The receive, total and answer callbacks dereference optional settings. That holds because those
// countdowns are started only where the setting has a value; keep that check at any new start.
RequestWatch::RequestWatch(QNetworkReply* reply, const HttpClientOptions& options,
                           std::shared_ptr<FingerprintRegistry> registry, bool hasBody,
                           std::shared_ptr<CancelToken> cancelToken, SendProgress onSendProgress)
    : QObject(reply), m_reply(reply), m_options(options), m_registry(std::move(registry)),
      m_hasBody(hasBody), m_cancelToken(std::move(cancelToken)),
      m_onSendProgress(std::move(onSendProgress)),
      m_connect(options.timers,
                [this] {
                    fail(HttpError::Kind::timeout,
                         "Connecting timed out after " + millisText(m_options.connectTimeout));
                }),
      m_send(options.timers,
             [this] {
                 fail(HttpError::Kind::timeout,
                      "Sending timed out after " +
                          millisText(m_options.sendTimeout.value_or(m_options.connectTimeout)));
             }),
      m_receive(options.timers,
                [this] {
                    fail(HttpError::Kind::timeout,
                         "Receiving timed out after " + millisText(*m_options.receiveTimeout));
                }),
      m_total(options.timers,
              [this] {
                  fail(HttpError::Kind::timeout,
                       "Timed out after " + millisText(*m_options.totalTimeout) + " in all");
              }),
      m_answer(options.timers, [this] {
          fail(HttpError::Kind::timeout,
               "Receiving timed out after " + millisText(*m_options.answerTimeout) + " in all");
      }) {
    // The toolkit stops reading from the connection while this much waits unread, so an
    // endless answer holds little more than the limit before the check below ends it.
    reply->setReadBufferSize(options.answerLimit + 1);
    // The TLS layer waits for this slot before it goes on, so the decision precedes any byte
    // of the request on a new connection.
    connect(reply, &QNetworkReply::sslErrors, this, &RequestWatch::decideOnCertificate);
    connect(reply, &QNetworkReply::encrypted, this, &RequestWatch::connected);
    connect(reply, &QNetworkReply::requestSent, this, &RequestWatch::connected);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (sent == 0)
            return; // announced before the connection exists
        // Bytes sent prove that the connection stands, so this signal also ends the connect phase
        // if neither of the two above came first.
        connected();
        if (m_onSendProgress && total > 0)
            m_onSendProgress(sent, total);
        if (m_phase != Phase::sending)
            return;
        // Each progress signal short of the end restarts the send countdown, so it bounds the gap
        // between two signals and not the whole upload.
        if (total > 0 && sent >= total)
            beginReceiving();
        else
            m_send.start(m_options.sendTimeout.value_or(m_options.connectTimeout));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &RequestWatch::dataArrived);
    connect(reply, &QNetworkReply::readyRead, this, &RequestWatch::dataArrived);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > 0)
            dataArrived();
    });
    if (m_cancelToken) {
        connect(m_cancelToken.get(), &CancelToken::canceled, this,
                [this] { fail(HttpError::Kind::canceled, QStringLiteral("Request cancelled")); });
    }
    m_connect.start(m_options.connectTimeout);
    if (m_options.totalTimeout)
        m_total.start(*m_options.totalTimeout);
}

// Several signals lead here for the same connection. The phase check lets only the first one act,
// so a later one cannot throw a receiving request back to sending.
void RequestWatch::connected() {
    if (m_phase != Phase::connecting)
        return;
    m_connect.stop();
    m_phase = Phase::sending;
    if (m_hasBody)
        m_send.start(m_options.sendTimeout.value_or(m_options.connectTimeout));
    else
        beginReceiving();
}

void RequestWatch::beginReceiving() {
    m_send.stop();
    m_phase = Phase::receiving;
    if (m_options.receiveTimeout)
        m_receive.start(*m_options.receiveTimeout);
}

// Each arrival restarts the receive countdown, which therefore bounds silence, not the length of
// the answer. The size check comes first because it may abort the reply, after which no countdown
// may be started again.
void RequestWatch::dataArrived() {
    if (m_reply->isFinished() || answerTooLarge())
        return;
    connected();
    // The answer countdown starts once, when a status code is known, and is not restarted by later
    // data.
    if (!m_answering && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        m_answering = true;
        if (m_options.answerTimeout)
            m_answer.start(*m_options.answerTimeout);
    }
    if (m_phase == Phase::sending)
        beginReceiving(); // the peer answered before it read the whole body
    else if (m_options.receiveTimeout)
        m_receive.start(*m_options.receiveTimeout);
}

// A declared length is refused before the body arrives; the unread bytes catch an answer that
// declares none or too little. With a limit of 100, 100 bytes pass and 101 fail, which is why the
// read buffer has room for one byte more than the limit.
bool RequestWatch::answerTooLarge() {
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if ((declared.isValid() && declared.toLongLong() > m_options.answerLimit) ||
        m_reply->bytesAvailable() > m_options.answerLimit) {
        fail(HttpError::Kind::other, gp::answerTooLarge(m_options.answerLimit));
        return true;
    }
    return false;
}

// The first failure stays: later calls, and calls after the reply finished, change nothing. The
// reason is stored before abort() because abort() emits finished(), whose handlers may read
// failure() at once.
void RequestWatch::fail(HttpError::Kind kind, const QString& text) {
    if (m_failure || m_reply->isFinished())
        return;
    m_failure = kind;
    m_failureText = text;
    m_connect.stop();
    m_send.stop();
    m_receive.stop();
    m_total.stop();
    m_answer.stop();
    m_reply->abort();
}

void RequestWatch::decideOnCertificate(const QList<QSslError>& errors) {
    const QSslCertificate peer = m_reply->sslConfiguration().peerCertificate();
    const QUrl url = m_reply->url();
    const QString fingerprint = certificateSha1(peer);
    if (peer.isNull()) {
        fail(HttpError::Kind::certificate, QStringLiteral("The server presented no certificate"));
        return;
    }
    // Stored before the decision, so it is known for a refused certificate too. A reply on a
    // reused connection has no handshake, and its fingerprint stays empty.
    m_handshakeFingerprint = fingerprint;
    if (!m_registry->acceptCertificate(fingerprint, url.host(), url.port())) {
        // Not ignoring the errors ends the handshake; say why instead of Qt's generic text.
        m_failure = HttpError::Kind::certificate;
        m_failureText = QStringLiteral("Certificate of %1 refused: fingerprint %2 is not the "
                                       "expected one")
                            .arg(endpointKey(url.host(), url.port()), fingerprint);
        return;
    }
    // Only the errors of exactly this certificate are ignored; any other error still ends it.
    QList<QSslError> own;
    for (const auto& error : errors) {
        if (error.certificate() == peer)
            own << error;
    }
    m_reply->ignoreSslErrors(own);
}

} // namespace gp
