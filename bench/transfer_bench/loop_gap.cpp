/*
 * Measures event-loop stalls from both ends. Locally, a zero-interval timer stamps a monotonic
 * clock on each loop turn and the widest distance between two stamps is kept. Remotely, one
 * request at a time is outstanding on a TLS socket: ask() restarts the clock and sends,
 * onReadyRead() records the time and asks again until stop() clears the running flag.
 */
#include "loop_gap.h"

#include <QSslConfiguration>
#include <QSslKey>

#include <QCoro/QCoroSignal>

#include <algorithm>

namespace bench {

using namespace std::chrono_literals;

LoopGapMeter::LoopGapMeter() {
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    });
}

void LoopGapMeter::start() {
    m_longestNs = 0;
    m_clock.start();
    // Zero matches the clock just restarted, so the first gap counts from start().
    m_lastNs = 0;
    m_timer.start();
}

void LoopGapMeter::stop() {
    m_timer.stop();
    // A stall that lasts up to this call got no timer turn to record it, so the tail is added
    // here.
    const qint64 now = m_clock.nsecsElapsed();
    m_longestNs = std::max(m_longestNs, now - m_lastNs);
}

ReplyGapProbe::ReplyGapProbe(const QByteArray& certificatePem, const QByteArray& privateKeyPem) {
    QSslConfiguration tls = m_socket.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setLocalCertificate(QSslCertificate(certificatePem));
    tls.setPrivateKey(QSslKey(privateKeyPem, QSsl::Rsa));
    m_socket.setSslConfiguration(tls);
    QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { onReadyRead(); });
}

QCoro::Task<bool> ReplyGapProbe::start(QString sourceIp, QString host, int port) {
    m_roundTrips.clear();
    // The source address has to be bound before connecting.
    if (!m_socket.bind(QHostAddress(sourceIp)))
        co_return false;
    m_socket.connectToHostEncrypted(host, quint16(port));
    const auto encrypted = co_await qCoro(&m_socket, &QSslSocket::encrypted, 10s);
    if (!encrypted)
        co_return false;
    m_running = true;
    ask();
    co_return true;
}

void ReplyGapProbe::stop() {
    m_running = false;
    m_socket.abort();
}

void ReplyGapProbe::ask() {
    // An upload without its parameters: refused with 400 by the upload route's handler, which
    // runs on the receiver's GUI thread and has no rate limit.
    m_clock.start();
    m_socket.write("POST /corvane/remote/upload HTTP/1.1\r\nHost: probe\r\n"
                   "Content-Length: 0\r\n\r\n");
}

void ReplyGapProbe::onReadyRead() {
    m_in += m_socket.readAll();
    while (true) {
        const auto end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray& line : m_in.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // With the blank line at offset 120 and a 15-byte body, 139 bytes must be there; until
        // then the partial answer stays in m_in.
        if (m_in.size() < end + 4 + length)
            return;
        m_in.remove(0, end + 4 + length);
        // Recorded before ask(), which restarts the clock.
        m_roundTrips << double(m_clock.nsecsElapsed()) / 1e6;
        if (m_running)
            ask();
    }
}

double ReplyGapProbe::longestMs() const {
    return m_roundTrips.isEmpty() ? 0 : *std::max_element(m_roundTrips.begin(), m_roundTrips.end());
}

double ReplyGapProbe::medianMs() const {
    if (m_roundTrips.isEmpty())
        return 0;
    QList<double> sorted = m_roundTrips;
    std::sort(sorted.begin(), sorted.end());
    // An even count takes the upper middle: the third of four.
    return sorted[sorted.size() / 2];
}

} // namespace bench
