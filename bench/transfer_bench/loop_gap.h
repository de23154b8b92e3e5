#pragma once
// How long an event loop goes without a turn: in this process, a zero-interval timer stamping
// each turn; in a receiving instance, the round trips of small requests over one kept-alive
// TLS connection, each sent as soon as the last was answered (their handler runs on its GUI
// thread, so an answer waits for that thread's loop).

#include <QElapsedTimer>
#include <QList>
#include <QSslSocket>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace bench {

class LoopGapMeter {
public:
    LoopGapMeter();
    void start();
    void stop();
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

class ReplyGapProbe {
public:
    ReplyGapProbe(const QByteArray& certificatePem, const QByteArray& privateKeyPem);
    // Connects from `sourceIp`; false when the connection could not be made.
    QCoro::Task<bool> start(QString sourceIp, QString host, int port);
    void stop();
    double longestMs() const;
    double medianMs() const;
    int count() const { return int(m_roundTrips.size()); }

private:
    void ask();
    void onReadyRead();

    QSslSocket m_socket;
    QByteArray m_in;
    QElapsedTimer m_clock;
    QList<double> m_roundTrips;
    bool m_running = false;
};

} // namespace bench
