// Upload bodies over a connection of their own, against a local TLS server on 127.0.0.1: the
// same request on the wire, the same pinning, time-outs and failures as the upload client.

#include "peer_link/client/http_clients.h"
#include "peer_link/client/peer_url.h"
#include "peer_link/client/upload_connection.h"
#include "peer_link/client/upload_worker.h"
#include "support/fake_timeline.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;
using test::TlsTestServer;

namespace {

// Made once per process, so the certificate the client presents and the fingerprint the tests
// compare with belong to the same identity.
const test::TestIdentity& clientIdentity() {
    static const auto id = test::makeTestIdentity("client");
    return id;
}
const test::TestIdentity& serverIdentity() {
    static const auto id = test::makeTestIdentity("server");
    return id;
}

TlsIdentity tlsIdentity() {
    return TlsIdentity::fromPem(clientIdentity().certificatePem, clientIdentity().privateKeyPem);
}

// Large enough to go over a connection of its own.
QByteArray largeBody() {
    // The bytes start uninitialized, so the loop has to write every one of them. The values run 0,
    // 2, 5, 7, 10, 13 and repeat only after 1280 bytes, so a chunk that is lost, doubled or
    // shifted by another distance shows up in a comparison.
    QByteArray body(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 13 / 5);
    return body;
}

// Runs the task to its end and turns a thrown HttpError into a value. An empty result means the
// request succeeded; an exception of another type passes through and fails the test.
std::optional<HttpError> failureOf(QCoro::Task<HttpResponse> task) {
    try {
        test::runTask(std::move(task));
    } catch (const HttpError& e) {
        return e;
    }
    return std::nullopt;
}

// Handler for a peer that takes the request but gives no answer, which leaves the client waiting
// until a time-out or a cancel ends it.
TlsTestServer::Reply silent(const TlsTestServer::Request&) {
    TlsTestServer::Reply reply;
    reply.silent = true;
    return reply;
}

class UploadConnectionTest : public ::testing::Test {
protected:
    // The order matters: the buffer reads straight from the body member, so the body is filled
    // before the buffer is opened and must not change while an upload runs. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(server.listen());
        registry = std::make_shared<FingerprintRegistry>();
        client = buildHttpClients(tlsIdentity(), registry).uploadClient;
        body = largeBody();
        buffer.setBuffer(&body);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    }

    // The request points to the fixture's buffer and does not own it. Content-Length states the
    // whole body, so the buffer must stand at position 0 when the upload starts.
    PostRequest upload() {
        PostRequest request;
        request.data = QPointer<QIODevice>(&buffer);
        request.headers = {{"Content-Length", QByteArray::number(body.size())},
                           {"Content-Type", "image/png"}};
        return request;
    }
    // Replaces whatever query the request had. The space in "s 1" is deliberate: it shows whether
    // the value is percent-encoded on the wire, as "s%201".
    QCoro::Task<HttpResponse> post(std::shared_ptr<HttpClient> with, PostRequest request,
                                   quint16 port) {
        request.queryParameters = {{"sessionId", "s 1"}, {"token", "t"}};
        return postUploadBody(std::move(with), peerUrl(ApiRoute::upload, "127.0.0.1", port),
                              std::move(request));
    }

    // The server picks its port in listen(), so tests can register a fingerprint for server.port()
    // only after SetUp().
    TlsTestServer server{serverIdentity()};
    std::shared_ptr<FingerprintRegistry> registry;
    std::shared_ptr<HttpClient> client;
    QByteArray body;
    QBuffer buffer;
};

} // namespace

TEST_F(UploadConnectionTest, TheBodyArrivesWholeWithItsHeadersProgressAndPinnedCertificate) {
    registry->expectFingerprint(serverIdentity().fingerprint, "127.0.0.1", server.port());
    PostRequest request = upload();
    qint64 last = 0;
    int calls = 0;
    // Progress may repeat a value but must not go back. Together with the checks after the
    // response, this asks for more than one report, the last one equal to the full size.
    request.onSendProgress = [&](qint64 sent, qint64 total) {
        EXPECT_EQ(total, body.size());
        EXPECT_GE(sent, last);
        last = sent;
        ++calls;
    };
    const HttpResponse response = test::runTask(post(client, std::move(request), server.port()));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
    EXPECT_EQ(response.peerFingerprint, serverIdentity().fingerprint);
    ASSERT_EQ(server.requests().size(), 1);
    const auto& received = server.requests().front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/corvane/remote/upload?sessionId=s%201&token=t");
    EXPECT_EQ(received.headers.value("content-length"), QByteArray::number(body.size()));
    EXPECT_EQ(received.headers.value("content-type"), "image/png");
    EXPECT_EQ(received.clientFingerprint, clientIdentity().fingerprint);
    EXPECT_TRUE(received.body == body);
    EXPECT_GT(calls, 1);
    EXPECT_EQ(last, body.size());
}

// Each case starts a new peer, lets arrange() prepare it and compares the error that comes out.
// Only the certificate case registers a fingerprint for its peer; the others get to their own
// failure without one.
TEST_F(UploadConnectionTest, FailuresHaveTheClientsKinds) {
    struct Case {
        const char* name;
        std::function<void(TlsTestServer&)> arrange;
        HttpError::Kind kind;
        std::optional<int> status = std::nullopt;
        QByteArray body = {};
        bool shortReceive = false;
    };
    const Case cases[] = {
        {"refused certificate",
         [&](TlsTestServer& peer) {
             registry->expectFingerprint(QString(40, 'a'), "127.0.0.1", peer.port());
         },
         HttpError::Kind::certificate},
        {"error status",
         [](TlsTestServer& peer) {
             peer.setHandler([](const TlsTestServer::Request&) {
                 TlsTestServer::Reply reply;
                 reply.status = 409;
                 reply.body = R"({"message":"busy"})";
                 return reply;
             });
         },
         HttpError::Kind::status, 409, R"({"message":"busy"})"},
        {"no answer within the receive time-out",
         [](TlsTestServer& peer) { peer.setHandler(silent); },
         HttpError::Kind::timeout,
         std::nullopt,
         {},
         true},
        {"canceled while waiting", [](TlsTestServer& peer) { peer.setHandler(silent); },
         HttpError::Kind::canceled},
        {"refused connection", [](TlsTestServer& peer) { peer.close(); },
         HttpError::Kind::connection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer peer{serverIdentity()};
        ASSERT_TRUE(peer.listen());
        // Read before arrange(), because the refused-connection case closes the peer there and the
        // request still needs the port it had.
        const quint16 port = peer.port();
        c.arrange(peer);
        // The cases share one buffer, and an earlier one may have read it to the end; without the
        // rewind the next upload would have fewer bytes than its Content-Length says.
        ASSERT_TRUE(buffer.seek(0));
        PostRequest request = upload();
        auto token = std::make_shared<CancelToken>();
        request.cancelToken = token;
        // The cancel waits until the peer has the whole request, so it hits the wait for the
        // answer. The zero timer moves it to a later turn of the event loop, outside the peer's
        // signal, and the captured pointer keeps the token alive until then.
        if (c.kind == HttpError::Kind::canceled)
            QObject::connect(&peer, &TlsTestServer::requestReceived, token.get(), [token] {
                QTimer::singleShot(0, token.get(), [token] { token->cancel(); });
            });
        // The silent peer needs a client with a short time-out of 300 ms to end the case quickly.
        // The cancel case uses the same silent handler but keeps the fixture's client, so that the
        // cancel comes first.
        const auto with = c.shortReceive
                              ? createHttpClient(2s, tlsIdentity(), registry, 300ms, 2s, 15s, false)
                              : client;
        const auto error = failureOf(post(with, std::move(request), port));
        // Stops here if the request succeeded, since the checks below dereference the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->message().toStdString();
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->body(), c.body);
        if (c.kind == HttpError::Kind::certificate) {
            EXPECT_TRUE(peer.requests().isEmpty()) << "no byte of the request was sent";
        }
    }
}

namespace {

// A TLS peer that accepts and then reads nothing: its receive window stays small, so a large
// body stops in flight. Records whatever it received before it stopped reading (nothing, since
// it never reads) and whether the client closed the connection.
class StalledPeer : public QObject {
public:
    // With reads set, the peer collects what arrives in received; otherwise it leaves the data in
    // its small buffers. QueryPeer asks the client for a certificate but lets the handshake go on
    // without one.
    explicit StalledPeer(bool reads = false) : m_reads(reads) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(serverIdentity().certificate);
        config.setPrivateKey(serverIdentity().privateKey);
        config.setPeerVerifyMode(QSslSocket::QueryPeer);
        m_server.setSslConfiguration(config);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            // Making the peer the parent of each socket is also what lets drain() find it.
            while (m_server.hasPendingConnections()) {
                auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection());
                socket->setParent(this);
                ++connections;
                // Two limits work together: this one keeps the kernel's buffer small, and the read
                // buffer size below keeps Qt from emptying it into memory. Once both are full, the
                // client's writes stall.
                socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
                if (m_reads)
                    connect(socket, &QSslSocket::readyRead, this,
                            [this, socket] { received += socket->readAll(); });
                else
                    socket->setReadBufferSize(16 * 1024);
                connect(socket, &QSslSocket::disconnected, this, [this] { ++closed; });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    // Reads on, so that the end of a connection that the client closed is seen.
    void drain() {
        // Covers the sockets accepted so far. The handler is connected first, then the limit is
        // lifted (0 means unlimited) and the waiting bytes are read, which makes room for the rest
        // and for the end of the connection. These bytes are thrown away and do not reach
        // received.
        for (auto* socket : findChildren<QSslSocket*>()) {
            connect(socket, &QSslSocket::readyRead, this, [socket] { socket->readAll(); });
            socket->setReadBufferSize(0);
            socket->readAll();
        }
    }

    int connections = 0;
    int closed = 0;
    QByteArray received;

private:
    bool m_reads;
    QSslServer m_server;
};

// Keeps this thread's events running, since the peer's counters change in its slots. It has no
// time limit, so the condition must be one that those events will bring about.
void waitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

TEST_F(UploadConnectionTest, AFileIsReadFromItsPositionOffTheWindowsThread) {
    registry->expectFingerprint(serverIdentity().fingerprint, "127.0.0.1", server.port());
    QTemporaryDir dir;
    QFile file(dir.filePath("capture.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(body), body.size());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The upload has to start where the file stands: 6291456 - 1000 = 6290456 bytes, compared with
    // the body from offset 1000. The skip is not a multiple of the 1280-byte pattern, so a wrong
    // start cannot look right.
    constexpr qint64 kSkipped = 1000;
    ASSERT_TRUE(file.seek(kSkipped));
    PostRequest request;
    request.data = QPointer<QIODevice>(&file);
    request.headers = {{"Content-Length", QByteArray::number(body.size() - kSkipped)}};

    const HttpResponse response = test::runTask(post(client, std::move(request), server.port()));

    EXPECT_EQ(response.status, 200);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().front().body == body.mid(kSkipped));
    const auto writer = UploadWorker::lastBodyWriter();
    // A default thread id means no thread, so this makes sure a writer was recorded before the
    // next check compares it with the test's own thread.
    EXPECT_NE(writer, std::thread::id());
    EXPECT_NE(writer, std::this_thread::get_id()) << "the body went through the window's thread";
}

// After the rename the open file still refers to the old content while its path names another
// file. Both have the same size and bytes, so neither could reveal the swap. The upload must fail
// before it connects, hence the connection count of 0.
TEST_F(UploadConnectionTest, AFileReplacedUnderItsNameIsNotSent) {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(body), body.size());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QFile other(dir.filePath("other.png"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    ASSERT_EQ(other.write(body), body.size());
    other.close();
    // The C function replaces an existing target, whereas QFile::rename() refuses to when the new
    // name is taken.
    ASSERT_EQ(::rename(QFile::encodeName(other.fileName()).constData(),
                       QFile::encodeName(path).constData()),
              0);
    PostRequest request;
    request.data = QPointer<QIODevice>(&file);

    const auto error = failureOf(post(client, std::move(request), server.port()));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::other);
    EXPECT_EQ(error->message(), "The body could not be read");
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(UploadConnectionTest, ARefusedCertificateGetsNoByteOfTheRequest) {
    StalledPeer peer(/*reads=*/true);
    ASSERT_TRUE(peer.listen());
    registry->expectFingerprint(QString(40, 'b'), "127.0.0.1", peer.port());

    // The message checked below names the fingerprint the peer really presented, not the forty
    // letters that were registered.
    const auto error = failureOf(post(client, upload(), peer.port()));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::certificate);
    EXPECT_EQ(error->message(),
              QStringLiteral("Certificate of 127.0.0.1:%1 refused: fingerprint %2 is not the "
                             "expected one")
                  .arg(peer.port())
                  .arg(serverIdentity().fingerprint));
    // The peer's side of the handshake ends before the client decides, so the peer would have
    // read any byte sent after it; the connection closes without one.
    waitUntil([&] { return peer.connections == 1 && peer.closed == 1; });
    EXPECT_TRUE(peer.received.isEmpty()) << peer.received.left(80).toStdString();
}

TEST_F(UploadConnectionTest, ACancelEndsTheUploadAtOnceWhereverItIs) {
    // The body is larger than what the kernel's buffers take while the peer reads nothing.
    QByteArray stuck(24 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        bool duringBody;
        bool byClient; // the client's abortPending() instead of the token
    };
    // The first case cancels on the first turn of the event loop, the other two once body bytes
    // have been reported. Both ways of canceling give the same kind but different messages.
    const Case cases[] = {{"while connecting", false, false},
                          {"during the body", true, false},
                          {"by the client, during the body", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool duringBody = c.duringBody;
        StalledPeer peer;
        ASSERT_TRUE(peer.listen());
        registry->expectFingerprint(serverIdentity().fingerprint, "127.0.0.1", peer.port());
        auto token = std::make_shared<CancelToken>();
        PostRequest request;
        request.data = stuck;
        request.cancelToken = token;
        qint64 reported = 0;
        const auto cancel = [&, token] {
            if (c.byClient)
                client->abortPending();
            else
                token->cancel();
        };
        if (duringBody)
            request.onSendProgress = [&](qint64 sent, qint64) {
                // Schedules the cancel while nothing has been reported yet, and through a timer,
                // so that it does not run inside the progress callback of the transfer it ends.
                if (reported == 0)
                    QTimer::singleShot(0, token.get(), cancel);
                reported = sent;
            };
        else
            QTimer::singleShot(0, token.get(), cancel);

        const auto error = failureOf(post(client, std::move(request), peer.port()));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), HttpError::Kind::canceled);
        EXPECT_EQ(error->message(), c.byClient ? "Operation canceled" : "Request cancelled");
        if (duringBody) {
            // Something was sent but not all 25165824 bytes, which proves the cancel came in the
            // middle of the body.
            EXPECT_GT(reported, 0);
            EXPECT_LT(reported, stuck.size());
        }
        peer.drain();
        // Compares the two counters rather than expecting 1, because a cancel while connecting may
        // leave the peer with no connection at all; 0 == 0 then ends the wait.
        waitUntil([&] { return peer.closed == peer.connections; });
    }
}

TEST_F(UploadConnectionTest, APeerThatStopsReadingEndsTheUploadOnTheClientsTimeline) {
    // Declared before the client whose timers come from it, so it is destroyed after it.
    test::FakeTimeline timeline;
    HttpClientOptions options;
    // Fake time runs about 15 times as fast as real time here, 300 ms for every 20 ms, so the
    // connect limit is set far out of the way and only the send limit can end the request.
    options.connectTimeout = std::chrono::minutes(10);
    options.sendTimeout = 1s;
    options.timers = timeline.timerFactory();
    const auto slow = std::make_shared<HttpClient>(options, tlsIdentity(), registry);
    StalledPeer peer;
    ASSERT_TRUE(peer.listen());
    registry->expectFingerprint(serverIdentity().fingerprint, "127.0.0.1", peer.port());
    PostRequest request;
    request.data = QByteArray(24 * 1024 * 1024, 'y');
    qint64 reported = 0;
    request.onSendProgress = [&](qint64 sent, qint64) { reported = sent; };
    // Time moves while the transfer stands still; progress restarts the countdown.
    QTimer ticker;
    // With a limit of 1000 ms the countdown runs out on the fourth tick without progress: 300,
    // 600, 900, 1200. Any progress in between starts it again.
    QObject::connect(&ticker, &QTimer::timeout, [&] { timeline.advance(300ms); });
    ticker.start(20);

    const auto error = failureOf(post(slow, std::move(request), peer.port()));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::timeout);
    EXPECT_EQ(error->message(), "Sending timed out after 1000 ms");
    // Some bytes went out first, so the time-out ended a body that had stalled and not one that
    // never began.
    EXPECT_GT(reported, 0);
    peer.drain();
    waitUntil([&] { return peer.closed == peer.connections; });
}
