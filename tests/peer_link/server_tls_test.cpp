// The server's own TLS layer on real sockets over loopback, driven by clients that cut their
// records where a test wants them, go quiet mid-handshake, update their keys or vanish without
// a close_notify; and by curl and openssl as outside clients.

#include "peer_link/server/https_listener.h"
#include "peer_link/server/request_ops.h"
#include "peer_link/server/tls_acceptor.h"
#include "peer_link/server/tls_stream.h"
#include "peer_link/tls/openssl_handles.h"
#include "support/test_env.h"
#include "support/tls_test_tools.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <openssl/err.h>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

// A TLS client over memory BIOs on a plain socket: the test decides how many bytes go into each
// write and how long it waits between them. Waits run the event loop, so handlers on this
// thread go on meanwhile.
class HandTlsClient {
public:
    explicit HandTlsClient(quint16 port, const TestIdentity* identity = nullptr) : m_port(port) {
        m_context.reset(SSL_CTX_new(TLS_client_method()));
        SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_NONE, nullptr);
        if (identity) {
            const auto certificate = tls::toX509(identity->certificate);
            const auto key = tls::toPkey(identity->privateKey);
            SSL_CTX_use_certificate(m_context.get(), certificate.get());
            SSL_CTX_use_PrivateKey(m_context.get(), key.get());
        }
        m_ssl.reset(SSL_new(m_context.get()));
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        SSL_set_bio(m_ssl.get(), m_in, m_out);
        SSL_set_connect_state(m_ssl.get());
        m_socket.setProxy(QNetworkProxy::NoProxy);
    }

    bool connectTcp() {
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!m_socket.waitForConnected(5000))
            return false;
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    // The handshake, its bytes sent `slice` at a time with `pauseMs` between the writes.
    bool handshake(qsizetype slice, int pauseMs = 0, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            const int result = SSL_do_handshake(m_ssl.get());
            if (!sendPending(slice, pauseMs))
                return false;
            if (result == 1)
                return true;
            if (SSL_get_error(m_ssl.get(), result) != SSL_ERROR_WANT_READ || !receive(deadline))
                return false;
        }
    }

    // The first bytes of the handshake only, as an interrupted client leaves them.
    // Bytes from the server within the time, without asking for any.
    bool receivesUnasked(int timeoutMs) {
        return m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(timeoutMs);
    }

    QByteArray clientHello() {
        SSL_do_handshake(m_ssl.get());
        return takePending();
    }

    bool sendRaw(const QByteArray& bytes, qsizetype slice, int pauseMs) {
        for (qsizetype at = 0; at < bytes.size(); at += slice) {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return false;
            m_socket.write(bytes.mid(at, slice));
            m_socket.flush();
            // The event loop turns meanwhile: the handlers that read on the other side run on
            // this thread.
            if (pauseMs > 0)
                QTest::qWait(pauseMs);
            (void)QTest::qWaitFor(
                [&] {
                    return m_socket.bytesToWrite() == 0 ||
                           m_socket.state() != QAbstractSocket::ConnectedState;
                },
                30000);
        }
        return true;
    }

    bool send(const QByteArray& plain, qsizetype slice = 1 << 20, int pauseMs = 0) {
        for (qsizetype at = 0; at < plain.size(); at += 16 * 1024) {
            const QByteArray part = plain.mid(at, 16 * 1024);
            if (SSL_write(m_ssl.get(), part.constData(), int(part.size())) != part.size())
                return false;
            if (!sendPending(slice, pauseMs))
                return false;
        }
        return true;
    }

    // `plain` in records of `recordSize` bytes each, all written to the socket at once.
    bool sendInRecords(const QByteArray& plain, qsizetype recordSize) {
        for (qsizetype at = 0; at < plain.size(); at += recordSize) {
            const QByteArray part = plain.mid(at, recordSize);
            if (SSL_write(m_ssl.get(), part.constData(), int(part.size())) != part.size())
                return false;
        }
        return sendPending(1 << 30, 0);
    }

    // Written to the socket without waiting for it to take them.
    bool push(const QByteArray& plain) {
        for (qsizetype at = 0; at < plain.size(); at += 16 * 1024) {
            const QByteArray part = plain.mid(at, 16 * 1024);
            if (SSL_write(m_ssl.get(), part.constData(), int(part.size())) != part.size())
                return false;
        }
        m_socket.write(takePending());
        return true;
    }

    // Our keys change, and the server is asked to change its own.
    bool updateKeys() {
        if (SSL_key_update(m_ssl.get(), SSL_KEY_UPDATE_REQUESTED) != 1 ||
            SSL_do_handshake(m_ssl.get()) != 1)
            return false;
        return sendPending(1 << 20, 0);
    }

    // One reply with a content-length; nothing on time-out or close.
    std::optional<RawReply> readReply(int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            const auto end = m_plain.indexOf("\r\n\r\n");
            if (end >= 0) {
                RawReply reply;
                const QList<QByteArray> lines = m_plain.left(end).split('\n');
                reply.status = lines.first().trimmed().split(' ').value(1).toInt();
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const auto colon = lines[i].indexOf(':');
                    if (colon > 0)
                        reply.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                             lines[i].mid(colon + 1).trimmed());
                }
                const qsizetype length = reply.headers.value("content-length").toLongLong();
                if (m_plain.size() >= end + 4 + length) {
                    reply.body = m_plain.mid(end + 4, length);
                    m_plain.remove(0, end + 4 + length);
                    return reply;
                }
            }
            char buffer[16 * 1024];
            std::size_t got = 0;
            const int result = SSL_read_ex(m_ssl.get(), buffer, sizeof buffer, &got);
            if (result == 1) {
                m_plain.append(buffer, qsizetype(got));
                continue;
            }
            if (SSL_get_error(m_ssl.get(), result) != SSL_ERROR_WANT_READ)
                return std::nullopt;
            // A key update's answer may be due.
            if (!sendPending(1 << 20, 0) || !receive(deadline))
                return std::nullopt;
        }
    }

    bool waitClosed(int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            if (m_socket.bytesAvailable() > 0)
                m_socket.readAll();
            else
                m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

    QTcpSocket& socket() { return m_socket; }

private:
    QByteArray takePending() {
        QByteArray bytes(int(BIO_ctrl_pending(m_out)), Qt::Uninitialized);
        if (!bytes.isEmpty())
            BIO_read(m_out, bytes.data(), int(bytes.size()));
        return bytes;
    }

    bool sendPending(qsizetype slice, int pauseMs) {
        const QByteArray bytes = takePending();
        return bytes.isEmpty() || sendRaw(bytes, slice, pauseMs);
    }

    bool receive(const QDeadlineTimer& deadline) {
        while (m_socket.bytesAvailable() == 0) {
            if (m_socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
                return false;
            // The handlers run on this thread: wait with the event loop turning.
            QTest::qWait(1);
            m_socket.waitForReadyRead(5);
        }
        const QByteArray bytes = m_socket.readAll();
        BIO_write(m_in, bytes.constData(), int(bytes.size()));
        return true;
    }

    quint16 m_port;
    QTcpSocket m_socket;
    tls::SslContextPtr m_context;
    tls::SslPtr m_ssl;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
    QByteArray m_plain;
};

// What a handler read of its body, and how the body ended.
struct BodySeen {
    qint64 bytes = 0;
    qint64 largestChunk = 0;
    QByteArray digest;
    std::optional<QString> failure;
    bool done = false;
};

QCoro::Task<HttpReply> digestBody(BodySeen* seen, RequestPtr request) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *seen = {};
    try {
        while (auto chunk = co_await request->body->next()) {
            seen->bytes += chunk->size();
            seen->largestChunk = std::max<qint64>(seen->largestChunk, chunk->size());
            hash.addData(*chunk);
        }
    } catch (const std::exception& e) {
        seen->failure = QString::fromUtf8(e.what());
    }
    seen->digest = hash.result().toHex();
    seen->done = true;
    co_return jsonReply(200, std::nullopt, std::nullopt,
                        Json{{"length", seen->bytes}, {"sha256", seen->digest.toStdString()}});
}

QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 4093) & 0xff);
    return bytes;
}

QCoro::Task<HttpReply> bigReply(RequestPtr request) {
    const qsizetype size = request->queryValue(QStringLiteral("size")).value_or("0").toLongLong();
    co_return HttpReply{200, {{"content-type", "application/octet-stream"}}, patterned(size)};
}

QCoro::Task<HttpReply> whoAmI(RequestPtr request) {
    co_return jsonReply(
        200, std::nullopt, std::nullopt,
        Json{{"fingerprint", request->clientFingerprint.value_or("none").toStdString()}});
}

QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class ServerTls : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        if (testIdentity().certificatePem.isEmpty())
            GTEST_SKIP() << "openssl is needed to make a test certificate";
    }

    void start(const ConnectionLimits& limits = {}) {
        auto router = std::make_shared<Router>();
        router->add("POST", "/digest", kUnlimitedBody,
                    [this](RequestPtr r) { return digestBody(&m_seen, r); });
        router->add("GET", "/big", 0, bigReply);
        router->add("GET", "/whoami", 0, whoAmI);
        router->add("GET", "/count", 0, [this](RequestPtr r) {
            ++m_counted;
            return bigReply(r);
        });
        m_listener = std::make_unique<HttpsListener>(
            router,
            HttpsListener::tlsConfiguration(testIdentity().certificatePem,
                                            testIdentity().privateKeyPem),
            limits);
        m_listener->bind(QHostAddress::AnyIPv4, 0);
        m_port = m_listener->serverPort();
    }

    std::unique_ptr<HttpsListener> m_listener;
    quint16 m_port = 0;
    BodySeen m_seen;
    int m_counted = 0;
};

TEST_F(ServerTls, RecordsCutAnywhereAndKeyUpdatesMidBodyArriveWhole) {
    start();
    struct Case {
        const char* name;
        qsizetype slice; // bytes per write on the wire
        qsizetype bodySize;
        int keyUpdates; // spread over the body
    };
    const Case cases[] = {
        {"every byte its own write", 1, 3000, 0},
        {"odd slices across record bounds", 7001, 2 * 1024 * 1024, 0},
        {"key updates mid-body", 1 << 20, 16 * 1024 * 1024, 3},
        {"single bytes around a key update", 1, 2000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandTlsClient client(m_port, &testClientIdentity());
        ASSERT_TRUE(client.connectTcp());
        ASSERT_TRUE(client.handshake(c.slice));
        const QByteArray body = patterned(c.bodySize);
        ASSERT_TRUE(client.send("POST /digest HTTP/1.1\r\nhost: x\r\ncontent-length: " +
                                    QByteArray::number(body.size()) + "\r\n\r\n",
                                c.slice));
        const qsizetype step = body.size() / (c.keyUpdates + 1);
        for (int part = 0; part <= c.keyUpdates; ++part) {
            const qsizetype from = part * step;
            const qsizetype to = part == c.keyUpdates ? body.size() : from + step;
            ASSERT_TRUE(client.send(body.mid(from, to - from), c.slice));
            if (part < c.keyUpdates) {
                ASSERT_TRUE(client.updateKeys());
            }
        }
        const auto reply = client.readReply(60000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        const Json answer = Json::parse(reply->body.toStdString());
        EXPECT_EQ(answer["length"], body.size());
        EXPECT_EQ(answer["sha256"], sha256Hex(body).toStdString());
        // The same connection carries a second request, read under the updated keys.
        ASSERT_TRUE(client.send("GET /big?size=100000 HTTP/1.1\r\nhost: x\r\n\r\n", c.slice));
        const auto second = client.readReply();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->body, patterned(100000));
    }
}

TEST_F(ServerTls, AReadDecryptsABoundedNumberOfRecords) {
    // A body whose records all wait at once: each read takes a few dozen of them and leaves the
    // rest to later turns of the loop, however small they are, and the body still arrives whole.
    start();
    const ConnectionLimits limits;
    struct Case {
        const char* name;
        qsizetype recordSize;
        qsizetype bodySize;
    };
    const Case cases[] = {
        {"records of one byte", 1, 20000},
        {"records of 100 bytes", 100, 200000},
        {"full records", 16 * 1024, 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandTlsClient client(m_port);
        ASSERT_TRUE(client.connectTcp());
        ASSERT_TRUE(client.handshake(1 << 20));
        const QByteArray body = patterned(c.bodySize);
        ASSERT_TRUE(client.sendInRecords("POST /digest HTTP/1.1\r\nhost: x\r\ncontent-length: " +
                                             QByteArray::number(body.size()) + "\r\n\r\n",
                                         1 << 20));
        ASSERT_TRUE(client.sendInRecords(body, c.recordSize));
        const auto reply = client.readReply(60000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(Json::parse(reply->body.toStdString())["sha256"], sha256Hex(body).toStdString());
        EXPECT_LE(m_seen.largestChunk, std::min<qint64>(TlsStream::kRecordsPerRead * c.recordSize,
                                                        limits.socketReadBufferBytes));
    }
}

TEST_F(ServerTls, ConnectionsAreTakenOffTheQueueAFewPerTurn) {
    ConnectionLimits limits;
    limits.maxConnectionsPerAddress = limits.maxConnections;
    start(limits);
    // The connection thread is held while the connections queue up in the kernel.
    auto* onConnectionThread = new QObject;
    onConnectionThread->moveToThread(m_listener->connectionThread());
    const auto done = qScopeGuard([&] { onConnectionThread->deleteLater(); });
    for (const int queued :
         {1, TlsAcceptor::kAcceptsPerTurn, TlsAcceptor::kAcceptsPerTurn + 1, 120}) {
        SCOPED_TRACE(queued);
        QSemaphore held, release;
        QMetaObject::invokeMethod(
            onConnectionThread,
            [&] {
                held.release();
                release.acquire();
            },
            Qt::QueuedConnection);
        held.acquire();
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < queued; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setProxy(QNetworkProxy::NoProxy);
            socket->connectToHost(QHostAddress::LocalHost, m_port);
            ASSERT_TRUE(socket->waitForConnected(5000)) << i;
            sockets.push_back(std::move(socket));
        }
        release.release();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return m_listener->openConnections() == queued; }, 10000));
        EXPECT_EQ(m_listener->mostAcceptedInATurn(),
                  std::min(queued, int(TlsAcceptor::kAcceptsPerTurn)));
        sockets.clear();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_listener->openConnections() == 0; }, 10000));
        m_listener->resetAcceptCount();
    }
}

TEST_F(ServerTls, RequestsOfAClientThatReadsNoReplyWaitInItsSocket) {
    ConnectionLimits limits;
    limits.maxUnsentBytes = 4096;
    limits.idleTimeoutMs = 1500;
    start(limits);
    HandTlsClient client(m_port);
    ASSERT_TRUE(client.connectTcp());
    ASSERT_TRUE(client.handshake(1 << 20));
    // The client takes nothing more off its socket: the replies fill the socket buffers.
    client.socket().setReadBufferSize(1);
    client.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    constexpr int kRequests = 20000;
    QByteArray burst;
    for (int i = 0; i < kRequests; ++i)
        burst += "GET /count?size=4000 HTTP/1.1\r\nhost: x\r\n\r\n";
    ASSERT_TRUE(client.push(burst));
    QElapsedTimer elapsed;
    elapsed.start();
    // Its queue never moves again: the connection closes after the idle time. (The handlers run
    // on this thread: the loop turns without pauses meanwhile.)
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (m_listener->openConnections() == 0 || elapsed.elapsed() > 20000)
            loop.quit();
    });
    check.start(20);
    loop.exec();
    EXPECT_EQ(m_listener->openConnections(), 0) << m_counted << " requests answered";
    EXPECT_GE(elapsed.elapsed(), 1000);
    // What the socket buffers hold of the replies, and a few kilobytes more: not all of them.
    EXPECT_LT(m_counted, kRequests / 4);
    EXPECT_GT(m_counted, 0);
}

TEST_F(ServerTls, TheClientsLastHandshakeFlightIsAnsweredAtOnce) {
    // A client without TCP_NODELAY holds its first request back until its last handshake flight
    // is acknowledged; the server's TLS 1.3 tickets carry that acknowledgement at once, where a
    // bare acknowledgement would wait for the delayed-ACK timer.
    start();
    HandTlsClient client(m_port, &testClientIdentity());
    ASSERT_TRUE(client.connectTcp());
    ASSERT_TRUE(client.handshake(1 << 20));
    EXPECT_TRUE(client.receivesUnasked(5000));
    ASSERT_TRUE(client.send(httpRequest("GET", "/whoami")));
    const auto reply = client.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(Json::parse(reply->body.toStdString())["fingerprint"],
              testClientIdentity().fingerprint.toStdString());
}

TEST_F(ServerTls, AHandshakeThatStallsOrTricklesEndsAtItsTimeOut) {
    ConnectionLimits limits;
    limits.handshakeTimeoutMs = 500;
    start(limits);
    struct Case {
        const char* name;
        qsizetype sentBytes; // of the client's first flight; the rest never comes
        int pauseMs;         // between single bytes
    };
    const Case cases[] = {
        {"stalls after part of its hello", 40, 0},
        {"sends its hello a byte at a time, too slowly", -1, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandTlsClient client(m_port);
        ASSERT_TRUE(client.connectTcp());
        const QByteArray hello = client.clientHello();
        ASSERT_GT(hello.size(), 100);
        QElapsedTimer elapsed;
        elapsed.start();
        const QByteArray sent = c.sentBytes < 0 ? hello : hello.left(c.sentBytes);
        // Bytes keep coming in the second case: the bound runs from the start regardless.
        client.sendRaw(sent, 1, c.pauseMs);
        EXPECT_TRUE(client.waitClosed(5000));
        EXPECT_GE(elapsed.elapsed(), 400);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_listener->openConnections() == 0; }, 5000));
    }
}

TEST_F(ServerTls, OutsideClientsWithAndWithoutCertificatesAreToldApart) {
    start();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString certificate = folder.filePath("client.pem");
    const QString key = folder.filePath("client.key");
    for (const auto& [path, pem] : {std::pair{certificate, testClientIdentity().certificatePem},
                                    std::pair{key, testClientIdentity().privateKeyPem}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pem);
    }
    const QString url = QStringLiteral("https://127.0.0.1:%1/whoami").arg(m_port);
    struct Case {
        const char* name;
        QStringList arguments;
        std::string fingerprint;
    };
    const Case cases[] = {
        {"curl without a certificate", {url}, "none"},
        {"curl with a self-signed certificate",
         {"--cert", certificate, "--key", key, url},
         testClientIdentity().fingerprint.toStdString()},
        {"curl over TLS 1.2 with a certificate",
         {"--tlsv1.2", "--tls-max", "1.2", "--cert", certificate, "--key", key, url},
         testClientIdentity().fingerprint.toStdString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = curl(c.arguments).split('\n');
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_EQ(lines[1], "200");
        EXPECT_EQ(Json::parse(lines[0].toStdString())["fingerprint"], c.fingerprint);
    }

    // openssl's own client sees a certificate asked for with no authorities named.
    const auto sClient = [&](const QStringList& extra) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("openssl", QStringList{"s_client", "-connect",
                                             QStringLiteral("127.0.0.1:%1").arg(m_port)} +
                                     extra);
        // Its input stays open: at its end it would close the connection before the reply.
        process.write("GET /whoami HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n");
        QByteArray output;
        (void)QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains("\"fingerprint\"") ||
                       process.state() == QProcess::NotRunning;
            },
            15000);
        process.kill();
        process.waitForFinished(5000);
        return QString::fromUtf8(output + process.readAll());
    };
    const QString modern = sClient({});
    EXPECT_TRUE(modern.contains("No client certificate CA names sent")) << modern.toStdString();
    EXPECT_TRUE(modern.contains("TLSv1.3")) << modern.toStdString();
    EXPECT_TRUE(modern.contains("HTTP/1.1 200")) << modern.toStdString();
    const QString twelve = sClient({"-tls1_2"});
    EXPECT_TRUE(twelve.contains("HTTP/1.1 200")) << twelve.toStdString();
}

TEST_F(ServerTls, APeerGoneWithoutCloseNotifyFailsItsBody) {
    start();
    struct Case {
        const char* name;
        bool midRecord; // the last record is cut off halfway
    };
    for (const Case c : {Case{"after whole records", false}, Case{"inside a record", true}}) {
        SCOPED_TRACE(c.name);
        m_seen = {};
        HandTlsClient client(m_port);
        ASSERT_TRUE(client.connectTcp());
        ASSERT_TRUE(client.handshake(1 << 20));
        ASSERT_TRUE(
            client.send("POST /digest HTTP/1.1\r\nhost: x\r\ncontent-length: 1000000\r\n\r\n" +
                        patterned(300000)));
        if (c.midRecord) {
            // Half of a record: its header promises more than ever comes.
            ASSERT_TRUE(client.sendRaw(QByteArray("\x17\x03\x03\x40\x00", 5) + QByteArray(900, 'x'),
                                       1 << 20, 0));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.bytes > 0; }, 5000));
        // No close_notify: the TCP connection just ends.
        client.socket().disconnectFromHost();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.done; }, 5000));
        EXPECT_TRUE(m_seen.failure.has_value()) << "the body did not end complete";
        EXPECT_LT(m_seen.bytes, 1000000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_listener->openConnections() == 0; }, 5000));
    }
}

TEST_F(ServerTls, AReplyLargerThanTheSocketBuffersArrivesWhole) {
    start();
    constexpr qsizetype kSize = 48 * 1024 * 1024;
    const QByteArray expected = patterned(kSize);
    {
        // The client reads nothing for a while: the server's writes wait for room.
        HandTlsClient client(m_port);
        ASSERT_TRUE(client.connectTcp());
        ASSERT_TRUE(client.handshake(1 << 20));
        ASSERT_TRUE(client.send("GET /big?size=" + QByteArray::number(kSize) +
                                " HTTP/1.1\r\nhost: x\r\n\r\n"));
        QTest::qWait(500);
        const auto reply = client.readReply(60000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body.size(), kSize);
        EXPECT_EQ(sha256Hex(reply->body), sha256Hex(expected));
        // And the connection goes on after it.
        ASSERT_TRUE(client.send("GET /big?size=10 HTTP/1.1\r\nhost: x\r\n\r\n"));
        const auto next = client.readReply();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body, patterned(10));
    }
    QTemporaryDir folder;
    const QString out = folder.filePath("big.bin");
    const QStringList lines =
        curl({"-o", out, QStringLiteral("https://127.0.0.1:%1/big?size=%2").arg(m_port).arg(kSize)})
            .split('\n');
    EXPECT_EQ(lines.last(), "200");
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(sha256Hex(file.readAll()), sha256Hex(expected));
}
