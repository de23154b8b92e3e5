#pragma once
// The byte stream under one HTTP connection, as the connection uses it: decrypted bytes read on
// demand, writes queued, a graceful close. The server's is the TLS stream; the request parser
// can be driven over any other, so the whole request path is exercised without a socket.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace gp {

class ConnectionStream : public QObject {
    Q_OBJECT
public:
    enum class State { Handshaking, Encrypted, Closing, Closed };

    using QObject::QObject;

    virtual State state() const = 0;
    bool isEncrypted() const { return state() == State::Encrypted; }
    // The client's certificate fingerprint, once encrypted; none when it sent none.
    virtual const std::optional<QString>& peerFingerprint() const = 0;
    // Bytes from the client wait to be read.
    virtual bool hasBytesWaiting() const = 0;
    // What the client sends now is its answer to the server's hello, or a request.
    virtual bool hasAnsweredHello() const = 0;
    // Bytes into `into`, at most `max`: how many, 0 when none are there now, -1 once the stream
    // has ended (disconnected follows from the event loop).
    virtual qint64 read(char* into, qint64 max) = 0;
    // Queued behind earlier writes; dropped once closing.
    virtual void write(QByteArray bytes) = 0;
    virtual qint64 bytesToWrite() const = 0;
    // After the queued writes, closes; disconnected follows.
    virtual void disconnectFromHost() = 0;
    // Closes now; no disconnected follows.
    virtual void abort() = 0;

signals:
    void encrypted();
    void readyRead();
    // From the event loop, once, when the stream ended by itself or after disconnectFromHost.
    void disconnected();
    // From the event loop, after queued bytes went out.
    void bytesWritten();
};

} // namespace gp
