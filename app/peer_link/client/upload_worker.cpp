/*
 * Sends one HTTP request over a TLS connection of its own, on a thread of its own, and parses the
 * answer as it arrives. The thread opens the body's file if there is one, connects, shakes hands,
 * posts the peer's fingerprint and sleeps until proceed() releases the request. It reports through
 * m_post; the owner steers it with the flags m_proceed and m_stop, each followed by a write to the
 * eventfd m_wake that ends a sleeping poll. No wait here has a time limit, so the owner must keep
 * the time and stop the worker.
 */
#include "peer_link/client/upload_worker.h"

#include "peer_link/client/http_client.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace gp {

namespace {

// Body bytes read from the file and handed to the TLS layer at once, into one reused buffer that
// stays in the core's own cache (512 KiB of L2 here) with the TLS layer's record buffer; OpenSSL
// splits a piece into records of 16 KiB, one write to the socket each. Pieces of 64 KiB, 256 KiB
// and 1 MiB measured alike (the receiver sets the pace), as did gathering records into larger
// socket writes; this size needs a quarter of the reads of 64 KiB and stays within the cache.
constexpr qint64 kPiece = 256 * 1024;
// A TLS record carries at most 16 KiB of plaintext, so one read has room for a whole record.
constexpr std::size_t kReadSize = 16 * 1024;

// Shared by all workers: it holds the thread that last began sending a body.
std::atomic<std::thread::id> s_lastBodyWriter;

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

UploadWorker::UploadWorker(Setup setup, Post post)
    : m_setup(std::move(setup)), m_post(std::move(post)) {
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_thread = std::thread([this] { run(); });
}

// The order matters: the thread polls m_wake until it ends, so the descriptor may be closed only
// after the join.
UploadWorker::~UploadWorker() {
    stop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wake >= 0)
        ::close(m_wake);
}

// The flag is set before the wake-up is written. The other way round, the thread could drain the
// wake-up, still find the flag unset and sleep on with nothing left to wake it.
void UploadWorker::proceed() {
    m_proceed.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

void UploadWorker::stop() {
    m_stop.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

// The owner calls this when it handles such an event. Until then postCoalesced() drops further
// events of that kind.
void UploadWorker::seen(UploadEvent::Type type) {
    if (type == UploadEvent::Type::progress)
        m_progressPending.store(false);
    else if (type == UploadEvent::Type::answerData)
        m_dataPending.store(false);
}

std::thread::id UploadWorker::lastBodyWriter() {
    return s_lastBodyWriter.load(std::memory_order_relaxed);
}

// The thread's whole life. The steps below leave by throwing: Stopped ends the thread silently,
// Failure becomes a failed event, and both paths reach the clean-up at the end.
void UploadWorker::run() {
    // A write to a connection the peer closed raises SIGPIPE in the writing thread; blocked
    // here, the write fails with EPIPE instead and the process lives on.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    try {
        if (m_wake < 0)
            throw Failure{HttpError::Kind::other, systemText(errno)};
        work();
    } catch (const Stopped&) {
    } catch (const Failure& failure) {
        // Once a stop is requested the owner no longer wants a result, so a failure that coincides
        // with it is not posted.
        if (!m_stop.load()) {
            UploadEvent event;
            event.type = UploadEvent::Type::failed;
            event.kind = failure.kind;
            event.text = failure.text;
            m_post(std::move(event));
        }
    }
    // Closed without a TLS goodbye: after a refusal no byte at all goes to the peer.
    m_ssl.reset();
    m_context.reset();
    // SSL_set_fd leaves the descriptor with the caller, so freeing the TLS object has not closed
    // the socket.
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_file >= 0)
        ::close(m_file);
    m_socket = m_file = -1;
}

// The steps depend on each other in this order. The file is checked before connecting, so an
// unusable body fails without any network traffic, and no byte of the request is written before
// awaitDecision() returns.
void UploadWorker::work() {
    const Body& body = m_setup.body;
    if (!body.path.empty()) {
        m_file = ::open(body.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // The path may name another file by now. Device, inode and size must match what the owner
        // saw, or the upload fails.
        if (m_file < 0 || ::fstat(m_file, &info) != 0 || info.st_dev != body.device ||
            info.st_ino != body.inode || info.st_size != body.fileSize)
            throw Failure{HttpError::Kind::other, QStringLiteral("The body could not be read")};
        ::posix_fadvise(m_file, body.offset, body.length, POSIX_FADV_SEQUENTIAL);
    }
    connectSocket();
    handshake();
    awaitDecision();
    // False means that the peer answered or closed before the body was through. Either way
    // receiveAnswer() goes on from there, with any bytes already parsed.
    if (sendRequest()) {
        UploadEvent sent;
        sent.type = UploadEvent::Type::bodySent;
        sent.sent = body.length;
        m_post(std::move(sent));
    } else {
        UploadEvent answering;
        answering.type = UploadEvent::Type::answering;
        m_post(std::move(answering));
    }
    receiveAnswer();
}

void UploadWorker::connectSocket() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_setup.port);
    // Peers are addressed by their IP: the numeric form resolves at once, without the network.
    hints.ai_flags |= AI_NUMERICHOST;
    int resolved = ::getaddrinfo(m_setup.host.c_str(), port.c_str(), &hints, &found);
    if (resolved == EAI_NONAME) {
        // The host is no numeric address, so the second attempt allows a real name lookup.
        hints.ai_flags &= ~AI_NUMERICHOST;
        resolved = ::getaddrinfo(m_setup.host.c_str(), port.c_str(), &hints, &found);
    }
    if (resolved != 0 || !found)
        throw Failure{
            HttpError::Kind::connection,
            QStringLiteral("Host %1 not found").arg(QString::fromStdString(m_setup.host))};
    // Frees the address list on every way out, including the throws below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
    if (m_stop.load())
        throw Stopped{};
    m_socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        throw Failure{HttpError::Kind::connection, systemText(errno)};
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(m_socket, found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            throw Failure{HttpError::Kind::connection, systemText(errno)};
        waitFor(POLLOUT);
        // poll() reports a failed connect as ready too. Only SO_ERROR tells the outcome, for
        // example ECONNREFUSED when nothing listens on the port.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            throw Failure{HttpError::Kind::connection, systemText(error)};
    }
}

// Sets up TLS on the connected socket and repeats SSL_connect, waiting for whichever direction it
// asks for, until the handshake is through. It then posts the fingerprint without judging it.
void UploadWorker::handshake() {
    m_context.reset(SSL_CTX_new(TLS_client_method()));
    if (!m_context)
        throw Failure{HttpError::Kind::certificate, tls::errorText()};
    SSL_CTX* context = m_context.get();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // As the client's own connections: no session kept, no tickets asked for.
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // No authority is trusted; the owner decides on the certificate by its fingerprint.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    if (m_setup.certificate && m_setup.key &&
        (SSL_CTX_use_certificate(context, m_setup.certificate.get()) != 1 ||
         SSL_CTX_use_PrivateKey(context, m_setup.key.get()) != 1))
        throw Failure{HttpError::Kind::certificate, tls::errorText()};
    m_ssl.reset(SSL_new(context));
    if (!m_ssl || SSL_set_fd(m_ssl.get(), m_socket) != 1)
        throw Failure{HttpError::Kind::certificate, tls::errorText()};
    SSL* ssl = m_ssl.get();
    // ALPN names carry their length in front: 8 for the eight characters of "http/1.1".
    static const unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_set_alpn_protos(ssl, kAlpn, sizeof kAlpn);
    in6_addr numeric{};
    // Server name indication does not allow IP addresses, so the name is sent only when the host
    // parses as neither IPv4 nor IPv6. The in6_addr has room for either result.
    if (::inet_pton(AF_INET, m_setup.host.c_str(), &numeric) != 1 &&
        ::inet_pton(AF_INET6, m_setup.host.c_str(), &numeric) != 1)
        SSL_set_tlsext_host_name(ssl, m_setup.host.c_str());
    // With partial writes SSL_write may return after a single record instead of the whole piece,
    // which lets writeSome() look at m_stop in between.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    for (;;) {
        // SSL_get_error also looks at the thread's error queue; an old entry left there would make
        // a plain "want read" look like a failure.
        ERR_clear_error();
        const int result = SSL_connect(ssl);
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ) {
            waitFor(POLLIN);
        } else if (error == SSL_ERROR_WANT_WRITE) {
            waitFor(POLLOUT);
        } else if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            throw Failure{HttpError::Kind::connection,
                          errno != 0 && result < 0
                              ? systemText(errno)
                              : QStringLiteral("The remote host closed the connection")};
        } else {
            throw Failure{HttpError::Kind::certificate,
                          QStringLiteral("Error during SSL handshake: ") + tls::errorText()};
        }
    }
    m_fingerprint = tls::fingerprintOf(SSL_get0_peer_certificate(ssl));
    UploadEvent event;
    event.type = UploadEvent::Type::handshaken;
    event.text = m_fingerprint;
    m_post(std::move(event));
}

// Sleeps until the owner accepts the certificate or stops the worker. The flag is tested before
// each poll, so a proceed() that came early is not missed.
void UploadWorker::awaitDecision() {
    pollfd wake{m_wake, POLLIN, 0};
    while (!m_proceed.load()) {
        if (m_stop.load())
            throw Stopped{};
        // The wake-up must be drained, as poll() would otherwise return at once on every round. An
        // interrupted poll just goes round again.
        if (::poll(&wake, 1, -1) > 0)
            wakeDrain();
    }
}

// Writes the head and then the body in pieces of at most kPiece, returning false as soon as the
// peer answers or closes. A body of 4 MiB and 100 KiB goes out as 16 full pieces and one of 100
// KiB, if each file read is filled.
bool UploadWorker::sendRequest() {
    if (!writeAll(m_setup.head.constData(), m_setup.head.size()))
        return false;
    const Body& body = m_setup.body;
    std::vector<char> buffer;
    if (m_file >= 0)
        buffer.resize(std::size_t(kPiece));
    qint64 done = 0;
    // Once a body, not once a piece: the tests only ask which thread sent it.
    if (body.length > 0)
        s_lastBodyWriter.store(std::this_thread::get_id(), std::memory_order_relaxed);
    while (done < body.length) {
        const qint64 size = std::min(kPiece, body.length - done);
        if (m_file >= 0) {
            // Reading at an explicit offset needs no file position. A short read only advances
            // done by what came; zero bytes before the end mean that the file has shrunk, which
            // fails the upload.
            const ssize_t got =
                ::pread(m_file, buffer.data(), std::size_t(size), body.offset + done);
            if (got <= 0)
                throw Failure{HttpError::Kind::other, QStringLiteral("The body could not be read")};
            if (!writeAll(buffer.data(), got))
                return false;
            done += got;
        } else {
            if (!writeAll(body.bytes.constData() + body.offset + done, size))
                return false;
            done += size;
        }
        UploadEvent progress;
        progress.type = UploadEvent::Type::progress;
        progress.sent = done;
        postCoalesced(std::move(progress), m_progressPending);
    }
    return true;
}

// writeSome() adds what it wrote to written, so each round continues behind the last byte taken.
bool UploadWorker::writeAll(const char* data, qint64 size) {
    qint64 written = 0;
    while (written < size)
        if (!writeSome(data + written, size - written, written))
            return false;
    return true;
}

// One SSL_write of what it can take; false when the peer's answer came first.
bool UploadWorker::writeSome(const char* data, qint64 size, qint64& written) {
    SSL* ssl = m_ssl.get();
    for (;;) {
        if (m_stop.load(std::memory_order_relaxed))
            throw Stopped{};
        ERR_clear_error();
        // The length is an int, so it is capped at 1 GiB to keep the conversion in range.
        const int result = SSL_write(ssl, data, int(std::min<qint64>(size, 1 << 30)));
        if (result > 0) {
            written += result;
            return true;
        }
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
            // POLLIN is watched even when only room for writing is needed: a peer that answers
            // early may stop reading, and the socket might then never become writable.
            const short ready =
                waitFor(short(error == SSL_ERROR_WANT_WRITE ? POLLOUT | POLLIN : POLLIN));
            if ((ready & (POLLIN | POLLHUP | POLLERR)) && takeEarlyAnswer())
                return false;
            // The retry passes the same data and size again, as OpenSSL expects after an
            // unfinished write.
            continue;
        }
        // The peer closed or reset the connection: it may have answered before.
        return false;
    }
}

// Reads once without waiting. Answer bytes go to the parser, where receiveAnswer() finds them
// later; a closed or broken connection also returns true, so that the sending ends.
bool UploadWorker::takeEarlyAnswer() {
    char buffer[kReadSize];
    ERR_clear_error();
    const int result = SSL_read(m_ssl.get(), buffer, int(sizeof buffer));
    if (result > 0) {
        feed(buffer, std::size_t(result));
        return true;
    }
    const int error = SSL_get_error(m_ssl.get(), result);
    // Handshake messages after the handshake carry no answer; anything else ends the sending.
    return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
}

void UploadWorker::receiveAnswer() {
    SSL* ssl = m_ssl.get();
    char buffer[kReadSize];
    for (;;) {
        // Tested before any read, since takeEarlyAnswer() may already have taken in the whole
        // answer and a further read could wait for bytes that never come.
        if (m_answer.isDone())
            return finishAnswer();
        if (m_stop.load(std::memory_order_relaxed))
            throw Stopped{};
        ERR_clear_error();
        const int result = SSL_read(ssl, buffer, int(sizeof buffer));
        if (result > 0) {
            UploadEvent data;
            data.type = UploadEvent::Type::answerData;
            // Posted for each read that brings data, so the owner can restart its receive
            // countdown while a long answer is still coming in.
            postCoalesced(std::move(data), m_dataPending);
            feed(buffer, std::size_t(result));
            continue;
        }
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ) {
            waitFor(POLLIN);
        } else if (error == SSL_ERROR_WANT_WRITE) {
            waitFor(POLLOUT);
        } else if (error == SSL_ERROR_ZERO_RETURN ||
                   (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
            // Reached only with an unfinished answer, as a whole one returns at the head of the
            // loop.
            throw Failure{HttpError::Kind::other,
                          QStringLiteral("The connection closed before the answer")};
        } else {
            throw Failure{HttpError::Kind::other, tls::errorText()};
        }
    }
}

// Turns the parser's AppError into a Failure. run() catches only Stopped and Failure, and an
// exception that left the thread would end the process.
bool UploadWorker::feed(const char* data, std::size_t size) {
    try {
        return m_answer.feed(data, size);
    } catch (const AppError& e) {
        throw Failure{HttpError::Kind::other, e.message()};
    }
}

// Posts the answer whatever its status; judging the status is left to the owner. The fingerprint
// from the handshake goes along as the event's text.
void UploadWorker::finishAnswer() {
    UploadAnswer answer = m_answer.answer();
    UploadEvent event;
    event.type = UploadEvent::Type::answered;
    event.status = answer.status;
    event.body = std::move(answer.body);
    event.headers = std::move(answer.headers);
    event.text = m_fingerprint;
    m_post(std::move(event));
}

// Waits for the socket or a wake-up. After a wake-up it checks m_stop and otherwise waits on, so
// callers see only socket events. The result may hold POLLERR or POLLHUP, which poll() reports
// unasked; callers find the cause with their next call on the socket.
short UploadWorker::waitFor(short events) {
    pollfd watched[2] = {{m_socket, events, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (m_stop.load())
            throw Stopped{};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw Failure{HttpError::Kind::other, systemText(errno)};
        }
        if (watched[1].revents)
            wakeDrain();
        if (watched[0].revents)
            return watched[0].revents;
    }
}

// One read sets the eventfd's counter back to zero, however many wake-ups were written. The
// descriptor does not block, so reading without a wake-up returns at once.
void UploadWorker::wakeDrain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(m_wake, &count, sizeof count);
}

// Keeps at most one event of a kind waiting for the owner, so a fast transfer cannot flood its
// event loop. If progress at 256 KiB is still unseen, the event for 512 KiB is dropped; the final
// count still arrives with bodySent.
void UploadWorker::postCoalesced(UploadEvent event, std::atomic<bool>& pending) {
    if (pending.exchange(true))
        return;
    m_post(std::move(event));
}

} // namespace gp
