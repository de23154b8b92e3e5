#pragma once
// The transfer of one upload on a thread of its own: connect, TLS handshake, the request's head
// and body, and the answer, with OpenSSL driven directly on a non-blocking socket. The window's
// thread keeps every decision and all shared state: it decides on the peer's certificate, runs
// the time-outs on its own timeline and hears of progress through the events it is posted. The
// body goes from the file (or from shared bytes) to the TLS layer without touching that thread.

#include "peer_link/client/http_error.h"
#include "peer_link/client/upload_answer.h"
#include "peer_link/tls/openssl_handles.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace gp {

// What the worker tells its owner, in this order: handshaken once, then progress, bodySent or
// answering, answerData, and last answered or failed. Nothing follows a stop.
struct UploadEvent {
    enum class Type {
        handshaken, // text: the peer certificate's fingerprint, empty when it presented none
        progress,   // sent: body bytes handed to the kernel so far (one at a time: see seen())
        bodySent,   // sent: the whole body
        answering,  // the peer answered before it took the whole body; no more of it is sent
        answerData, // bytes of the answer arrived (one at a time: see seen())
        answered,   // status, headers and body of the answer
        failed,     // kind and text
    };
    Type type = Type::failed;
    qint64 sent = 0;
    QString text;
    HttpError::Kind kind = HttpError::Kind::other;
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

class UploadWorker {
public:
    // Where the body comes from: a file opened again by name and read from `offset` (it must
    // still be the file with that device, inode and size), or bytes shared with the owner, who
    // never writes to them (the copy is implicitly shared, so a write would detach).
    struct Body {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 fileSize = 0;
        qint64 offset = 0;
        QByteArray bytes;
        qint64 length = 0;
    };
    struct Setup {
        std::string host;
        quint16 port = 0;
        tls::X509Ptr certificate;
        tls::PkeyPtr key;
        QByteArray head;
        Body body;
    };
    // Called on the worker's thread; must queue the event for the owner's thread.
    using Post = std::function<void(UploadEvent)>;

    // Starts the thread at once.
    UploadWorker(Setup setup, Post post);
    // Stops and joins: every wait of the worker also wakes for this, so it returns promptly.
    ~UploadWorker();
    UploadWorker(const UploadWorker&) = delete;
    UploadWorker& operator=(const UploadWorker&) = delete;

    // From the owner's thread. The certificate is accepted: send the request.
    void proceed();
    // Ends the transfer without another event; the connection closes.
    void stop();
    // The owner handled a progress or answerData event; the next one may be posted.
    void seen(UploadEvent::Type type);

    // The thread that last began to write a body to a TLS connection, for tests.
    static std::thread::id lastBodyWriter();

private:
    struct Stopped {};
    struct Failure {
        HttpError::Kind kind;
        QString text;
    };

    void run();
    void work();
    void connectSocket();
    void handshake();
    void awaitDecision();
    // Sends head and body; false when the peer answered before the end of the body.
    bool sendRequest();
    bool writeAll(const char* data, qint64 size);
    bool writeSome(const char* data, qint64 size, qint64& written);
    // Takes what the peer sent while the body was going out; true when it was answer bytes.
    bool takeEarlyAnswer();
    void receiveAnswer();
    // Feeds received bytes to the parser; true when the answer is complete.
    bool feed(const char* data, std::size_t size);
    void finishAnswer();
    // Waits until the socket is ready for `events` (poll's) or the owner wakes the thread;
    // returns the socket's events. Throws Stopped once stopped.
    short waitFor(short events);
    void wakeDrain();
    void postCoalesced(UploadEvent event, std::atomic<bool>& pending);

    Setup m_setup;
    Post m_post;
    int m_socket = -1;
    int m_wake = -1;
    int m_file = -1;
    tls::SslContextPtr m_context;
    tls::SslPtr m_ssl;
    QString m_fingerprint;
    UploadAnswerReader m_answer;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_proceed{false};
    std::atomic<bool> m_progressPending{false};
    std::atomic<bool> m_dataPending{false};
    std::thread m_thread;
};

} // namespace gp
