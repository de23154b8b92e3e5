#include "peer_link/server/tls_stream.h"

#include <openssl/err.h>

#include <QScopeGuard>

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gp {

namespace {
// What a closing connection discards of the peer's bytes before it gives up waiting.
constexpr qint64 kDrainBytes = 1024 * 1024;
} // namespace

TlsStream::TlsStream(int descriptor, SSL_CTX* context, int handshakeTimeoutMs, int lingerMs,
                     QObject* parent)
    : ConnectionStream(parent), m_fd(descriptor), m_ssl(SSL_new(context)),
      m_readNotifier(descriptor, QSocketNotifier::Read),
      m_writeNotifier(descriptor, QSocketNotifier::Write) {
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    connect(&m_readNotifier, &QSocketNotifier::activated, this, &TlsStream::onReadable);
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, &TlsStream::onWritable);
    m_handshakeTimer.setSingleShot(true);
    m_lingerTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] { closeDown(true); });
    connect(&m_lingerTimer, &QTimer::timeout, this, [this] { closeDown(true); });
    if (!m_ssl || SSL_set_fd(m_ssl.get(), descriptor) != 1) {
        ERR_clear_error();
        closeDown(true);
        return;
    }
    SSL_set_accept_state(m_ssl.get());
    // In the handshake OpenSSL keeps no buffer while it waits: connections that never finish
    // one (up to the listener's bound of them) hold little memory.
    SSL_set_mode(m_ssl.get(), SSL_MODE_RELEASE_BUFFERS);
    m_handshakeTimer.start(handshakeTimeoutMs);
    m_lingerTimer.setInterval(lingerMs);
    // The handshake starts from the event loop, when the client's hello is there: an accept
    // never waits for the server's first flight (its signature is the costly part).
    watchRead(true);
}

TlsStream::~TlsStream() {
    closeDown(false);
}

bool TlsStream::hasBytesWaiting() const {
    if (m_state == State::Closed)
        return false;
    if (m_state == State::Encrypted && SSL_has_pending(m_ssl.get()))
        return true;
    int waiting = 0;
    return ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool TlsStream::hasAnsweredHello() const {
    return m_state != State::Handshaking || BIO_number_written(SSL_get_wbio(m_ssl.get())) > 0;
}

void TlsStream::watchRead(bool on) {
    if (m_state != State::Closed && m_readNotifier.isEnabled() != on)
        m_readNotifier.setEnabled(on);
}

void TlsStream::watchWrite(bool on) {
    if (m_state != State::Closed && m_writeNotifier.isEnabled() != on)
        m_writeNotifier.setEnabled(on);
}

void TlsStream::waitForSocketOrClose(int result, bool* wantsRead) {
    switch (SSL_get_error(m_ssl.get(), result)) {
    case SSL_ERROR_WANT_READ:
        if (wantsRead)
            *wantsRead = true;
        watchRead(true);
        return;
    case SSL_ERROR_WANT_WRITE:
        watchWrite(true);
        return;
    default:
        ERR_clear_error();
        closeDown(true);
    }
}

void TlsStream::continueHandshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl.get());
    if (result == 1) {
        m_state = State::Encrypted;
        m_handshakeTimer.stop();
        // From here on the record buffers are allocated once and kept.
        SSL_clear_mode(m_ssl.get(), SSL_MODE_RELEASE_BUFFERS);
        SSL_set_read_ahead(m_ssl.get(), 1);
        watchRead(false);
        watchWrite(false);
        if (X509* certificate = SSL_get0_peer_certificate(m_ssl.get()))
            m_peerFingerprint = tls::fingerprintOf(certificate);
        emit encrypted();
        return;
    }
    waitForSocketOrClose(result);
}

qint64 TlsStream::read(char* into, qint64 max) {
    if (m_state != State::Encrypted)
        return m_state == State::Handshaking ? 0 : -1;
    qint64 total = 0;
    bool ended = false;
    int records = 0;
    ERR_clear_error();
    while (total < max) {
        if (records++ == kRecordsPerRead) {
            // Records of a byte or two would otherwise hold the thread for a whole buffer of
            // them: the rest is read on the next turn, and the reader is told so.
            if (!std::exchange(m_moreQueued, true))
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_moreQueued = false;
                        if (m_state == State::Encrypted)
                            emit readyRead();
                    },
                    Qt::QueuedConnection);
            break;
        }
        std::size_t got = 0;
        const int result = SSL_read_ex(m_ssl.get(), into + total, std::size_t(max - total), &got);
        if (result == 1) {
            total += qint64(got);
            continue;
        }
        const int error = SSL_get_error(m_ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ) {
            // All there was is read: the next bytes on the socket wake the reader.
            watchRead(true);
        } else if (error == SSL_ERROR_WANT_WRITE) {
            // A key update's answer waits for room on the socket.
            m_readWantsWrite = true;
            watchWrite(true);
        } else {
            // close_notify, the peer's end without it, a reset or a broken record.
            ERR_clear_error();
            ended = true;
        }
        break;
    }
    if (ended) {
        closeDown(true);
        if (total == 0)
            return -1;
    }
    return total;
}

void TlsStream::write(QByteArray bytes) {
    if (m_state != State::Encrypted || bytes.isEmpty())
        return;
    m_outBytes += bytes.size();
    m_out.push_back(std::move(bytes));
    // Sent from the event loop, as the toolkit's sockets do: what the handler's thread queued
    // right after its reply (a follow-up of the request) gets its turn before the peer can
    // answer, and writes made in one turn go out together.
    if (!std::exchange(m_flushQueued, true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flushQueued = false;
                flush();
            },
            Qt::QueuedConnection);
}

qint64 TlsStream::bytesToWrite() const {
    return m_outBytes;
}

void TlsStream::flush() {
    if (m_state != State::Encrypted && m_state != State::Closing)
        return;
    bool moved = false;
    // Once the loop is done with this call: the reader may write again from its slot.
    const auto tellMoved = qScopeGuard([&] {
        if (moved && m_state == State::Encrypted)
            QMetaObject::invokeMethod(
                this, [this] { emit bytesWritten(); }, Qt::QueuedConnection);
    });
    ERR_clear_error();
    while (!m_out.empty()) {
        const QByteArray& front = m_out.front();
        std::size_t written = 0;
        const int result = SSL_write_ex(m_ssl.get(), front.constData() + m_outOffset,
                                        std::size_t(front.size() - m_outOffset), &written);
        if (result == 1) {
            m_outOffset += qsizetype(written);
            m_outBytes -= qint64(written);
            moved = true;
            if (m_outOffset == front.size()) {
                m_out.pop_front();
                m_outOffset = 0;
            }
            continue;
        }
        // The rest waits for the socket; a write can need the peer's bytes first (a key update).
        waitForSocketOrClose(result, &m_writeWantsRead);
        return;
    }
    watchWrite(false);
    if (m_state == State::Closing && !m_shutdownSent)
        continueShutdown();
}

void TlsStream::disconnectFromHost() {
    if (m_state == State::Closing || m_state == State::Closed)
        return;
    if (m_state == State::Handshaking) {
        closeDown(true);
        return;
    }
    m_state = State::Closing;
    // Reads are no longer wanted; flush starts the shutdown once the queue is out.
    m_readWantsWrite = false;
    watchRead(false);
    flush();
}

void TlsStream::continueShutdown() {
    ERR_clear_error();
    const int result = SSL_shutdown(m_ssl.get());
    if (result < 0) {
        waitForSocketOrClose(result);
        return;
    }
    m_shutdownSent = true;
    ::shutdown(m_fd, SHUT_WR);
    m_lingerTimer.start();
    drain();
}

void TlsStream::drain() {
    // What the peer sends after our close is not read: it is only taken off the socket, so
    // closing it does not reset the connection before the peer has read our last bytes.
    static thread_local char scratch[16 * 1024];
    while (true) {
        const ssize_t got = ::recv(m_fd, scratch, sizeof scratch, 0);
        if (got > 0) {
            m_drained += got;
            if (m_drained > kDrainBytes)
                break;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watchRead(true);
            return;
        }
        break;
    }
    closeDown(true);
}

void TlsStream::onReadable() {
    watchRead(false);
    switch (m_state) {
    case State::Handshaking:
        continueHandshake();
        return;
    case State::Encrypted:
        if (std::exchange(m_writeWantsRead, false))
            flush();
        if (m_state == State::Encrypted)
            emit readyRead();
        return;
    case State::Closing:
        if (m_shutdownSent)
            drain();
        else if (std::exchange(m_writeWantsRead, false))
            flush();
        else
            continueShutdown();
        return;
    case State::Closed:
        return;
    }
}

void TlsStream::onWritable() {
    watchWrite(false);
    switch (m_state) {
    case State::Handshaking:
        continueHandshake();
        return;
    case State::Encrypted:
    case State::Closing:
        flush();
        if (m_state == State::Encrypted && std::exchange(m_readWantsWrite, false))
            emit readyRead();
        return;
    case State::Closed:
        return;
    }
}

void TlsStream::closeDown(bool notify) {
    if (m_state == State::Closed)
        return;
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    m_state = State::Closed;
    m_handshakeTimer.stop();
    m_lingerTimer.stop();
    m_out.clear();
    m_outBytes = 0;
    m_outOffset = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (notify)
        QMetaObject::invokeMethod(
            this, [this] { emit disconnected(); }, Qt::QueuedConnection);
}

void TlsStream::abort() {
    closeDown(false);
}

} // namespace gp
