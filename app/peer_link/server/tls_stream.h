#pragma once
// One accepted connection's TLS, driven with OpenSSL on its own non-blocking socket: the
// handshake within a time bound, decrypted bytes read straight into the caller's buffer, writes
// queued until the socket takes them, and a close that sends close_notify, shuts down writes
// and drains what the peer still sends, so it reads our last reply instead of a reset. The
// toolkit's TLS socket would copy every received byte through buffers of its own on the way.
// Lives on the connection thread.
//
// Reading is level-triggered on demand: readyRead comes once the socket has bytes after the
// reader last read all there was; a reader that stops early (its buffer is full, the body's
// reader is behind) is not woken again until it reads on by itself, so the kernel's buffers
// hold the sender back. One read decrypts a bounded number of records; where that bound
// stopped it, readyRead follows again from the event loop.

#include "peer_link/server/connection_stream.h"
#include "peer_link/tls/openssl_handles.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <optional>

namespace gp {

class TlsStream final : public ConnectionStream {
    Q_OBJECT
public:
    // Takes `descriptor`, an accepted TCP socket, and starts the server side of the handshake;
    // it must end within `handshakeTimeoutMs`. A graceful close drains for at most `lingerMs`.
    //
    // OpenSSL reads ahead off the socket into a buffer of one whole record: every record read
    // moves what stays behind it to the buffer's front, so a larger buffer would make records
    // of a byte cost a copy of all of it each, and with none each record is two system calls.
    TlsStream(int descriptor, SSL_CTX* context, int handshakeTimeoutMs, int lingerMs,
              QObject* parent = nullptr);
    ~TlsStream() override;

    // Records one read() decrypts at most: a reader that got fewer bytes than it asked for
    // because of it is sent readyRead again from the event loop.
    static constexpr int kRecordsPerRead = 64;

    State state() const override { return m_state; }
    // The hex SHA-1 of the client's certificate, once encrypted; none when it sent none.
    const std::optional<QString>& peerFingerprint() const override { return m_peerFingerprint; }
    // Bytes from the client wait on the socket or inside the TLS layer, not read yet.
    bool hasBytesWaiting() const override;
    // The handshake is over, or the server's first flight has gone out: what the client sends
    // now is its answer.
    bool hasAnsweredHello() const override;

    // Decrypted bytes into `into`, at most `max`: how many, 0 when none are there now, -1 once
    // the stream has ended (disconnected follows from the event loop).
    qint64 read(char* into, qint64 max) override;
    // Queued behind earlier writes and sent from the event loop as the socket takes it; dropped
    // once closing.
    void write(QByteArray bytes) override;
    qint64 bytesToWrite() const override;

    // After the queued writes: close_notify, no more writes, and the peer's bytes drained until
    // it closes too or the linger time is up; then disconnected.
    void disconnectFromHost() override;
    // Closes the socket now; no disconnected follows.
    void abort() override;

private:
    void onReadable();
    void onWritable();
    void continueHandshake();
    void flush();
    void continueShutdown();
    void drain();
    // Closes the socket; with `notify`, disconnected follows from the event loop.
    void closeDown(bool notify);
    void watchRead(bool on);
    void watchWrite(bool on);
    // After an OpenSSL call that did not finish: waits for the socket direction it asks for,
    // setting `wantsRead` when it asks to read, or closes the stream on an error.
    void waitForSocketOrClose(int result, bool* wantsRead = nullptr);

    int m_fd;
    tls::SslPtr m_ssl;
    State m_state = State::Handshaking;
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    QTimer m_handshakeTimer;
    QTimer m_lingerTimer;
    std::optional<QString> m_peerFingerprint;
    std::deque<QByteArray> m_out;
    qsizetype m_outOffset = 0;
    qint64 m_outBytes = 0;
    // An SSL_write that waits for the socket to be readable, an SSL_read for it to be writable.
    bool m_writeWantsRead = false;
    bool m_readWantsWrite = false;
    bool m_shutdownSent = false;
    bool m_flushQueued = false;
    bool m_moreQueued = false;
    qint64 m_drained = 0;
};

} // namespace gp
