// The connection layer and router on real TLS sockets over loopback.

#include "peer_link/server/https_listener.h"
#include "peer_link/server/request_ops.h"
#include "support/gate.h"
#include "support/test_env.h"
#include "support/tls_test_tools.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {
QCoro::Task<HttpReply> echoLength(RequestPtr request) {
    const auto text = co_await readBodyLimited(request);
    if (!text)
        co_return jsonReply(413, QStringLiteral("Request body too large"));
    const auto json = decodeJsonBody<Json>(*text);
    if (!json)
        co_return jsonReply(400, QStringLiteral("Request body malformed"));
    co_return jsonReply(200, std::nullopt, std::nullopt,
                        Json{{"length", text->toUtf8().size()}});
}

QCoro::Task<HttpReply> infoOk(RequestPtr) {
    co_return jsonReply(200, std::nullopt, std::nullopt, Json{{"ok", true}});
}

QCoro::Task<HttpReply> failing(RequestPtr) {
    throw AppError(QStringLiteral("handler broke"));
    co_return HttpReply{};
}

// Replies once the gate opens; reads the whole body only then.
QCoro::Task<HttpReply> gated(test::Gate* gate, std::shared_ptr<RequestBody>* seen, int* done,
                             RequestPtr request) {
    *seen = request->body;
    co_await *gate;
    qint64 total = 0;
    while (auto chunk = co_await request->body->next())
        total += chunk->size();
    ++*done;
    co_return jsonReply(200, std::nullopt, std::nullopt, Json{{"length", total}});
}

QCoro::Task<HttpReply> whoAmI(RequestPtr request) {
    co_return jsonReply(200, std::nullopt, std::nullopt,
                        Json{{"ip", remoteIp(*request).toStdString()},
                             {"fingerprint", request->clientFingerprint.value_or("none").toStdString()}});
}

QByteArray chunked(const QByteArray& body, int pieces) {
    QByteArray out;
    const qsizetype step = (body.size() + pieces - 1) / pieces;
    for (qsizetype at = 0; at < body.size(); at += step) {
        const QByteArray piece = body.mid(at, step);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

Json bodyJson(const RawReply& reply) { return Json::parse(reply.body.toStdString()); }
} // namespace

class HttpServer : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        if (testIdentity().certificatePem.isEmpty())
            GTEST_SKIP() << "openssl is needed to make a test certificate";
    }

    void start(const ConnectionLimits& limits = {}) {
        auto router = std::make_shared<Router>();
        router->add("GET", "/info", kJsonBodyLimit, infoOk);
        router->add("POST", "/json", kJsonBodyLimit, echoLength);
        router->add("POST", "/throw", kJsonBodyLimit, failing);
        router->add("POST", "/gated", kUnlimitedBody,
                    [this](RequestPtr r) { return gated(&m_gate, &m_seenBody, &m_gatedDone, r); });
        router->add("GET", "/whoami", 0, whoAmI);
        m_listener = std::make_unique<HttpsListener>(
            router,
            HttpsListener::tlsConfiguration(testIdentity().certificatePem,
                                            testIdentity().privateKeyPem),
            limits);
        m_listener->bind(QHostAddress::AnyIPv4, 0);
        m_port = m_listener->serverPort();
    }

    std::unique_ptr<TlsTestClient> client(const TestIdentity* identity = nullptr) {
        auto c = std::make_unique<TlsTestClient>(m_port, identity);
        EXPECT_TRUE(c->connect());
        return c;
    }

    std::optional<RawReply> exchange(const QByteArray& request, bool head = false) {
        auto c = client();
        c->send(request);
        return c->readReply(head);
    }

    std::unique_ptr<HttpsListener> m_listener;
    quint16 m_port = 0;
    test::Gate m_gate;
    int m_gatedDone = 0;
    std::shared_ptr<RequestBody> m_seenBody;
};

TEST_F(HttpServer, RouterAnswersUnknownRoutesAndHeadAndKeepsAlive) {
    start();
    for (const QByteArray& request :
         {httpRequest("GET", "/nothing"), httpRequest("POST", "/info"),
          httpRequest("GET", "/json"), httpRequest("BREW", "/info"),
          httpRequest("GET", "/info/")}) {
        const auto reply = exchange(request);
        ASSERT_TRUE(reply) << request.toStdString();
        EXPECT_EQ(reply->status, 404);
        EXPECT_EQ(reply->body, "Route not found");
        EXPECT_TRUE(reply->headers.value("content-type").startsWith("text/plain"));
    }

    auto c = client();
    c->send(httpRequest("GET", "/info?x=1"));
    const auto get = c->readReply();
    c->send(httpRequest("HEAD", "/info"));
    const auto head = c->readReply(true);
    c->send(httpRequest("GET", "/info"));
    const auto again = c->readReply();
    ASSERT_TRUE(get && head && again) << "three requests on one kept-alive connection";
    EXPECT_EQ(get->body, R"({"ok":true})");
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->headers, get->headers);
    EXPECT_TRUE(head->body.isEmpty());
    EXPECT_EQ(again->body, get->body) << "HEAD sent no body that could shift the next reply";
}

TEST_F(HttpServer, UnparsableRequestsGetBadRequestAndAClose) {
    start();
    const QByteArray bigHeaders = "x-filler: " + QByteArray(17 * 1024, 'a') + "\r\n";
    for (const QByteArray& request :
         {QByteArray("GARBAGE\r\n\r\n"), QByteArray("GET /info HTTP/1.1 extra\r\n\r\n"),
          QByteArray("GET /info HTTP/1.1\r\nno colon here\r\n\r\n"),
          httpRequest("GET", "/info", bigHeaders),
          QByteArray("POST /json HTTP/1.1\r\ncontent-length: 5\r\ncontent-length: 6\r\n\r\n")}) {
        auto c = client();
        c->send(request);
        const auto reply = c->readReply();
        ASSERT_TRUE(reply) << request.left(60).toStdString();
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(reply->body, "Bad Request");
        EXPECT_TRUE(c->waitClosed());
    }
}

TEST_F(HttpServer, JsonBodiesAreLimitedTo64KiB) {
    start();
    const auto jsonOfSize = [](qsizetype size) {
        return "\"" + QByteArray(size - 2, 'a') + "\"";
    };
    const auto exact = exchange(httpRequest("POST", "/json", {}, jsonOfSize(65536)));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->status, 400) << "a text is no object";

    const QByteArray object = "{\"a\":\"" + QByteArray(65536 - 8, 'b') + "\"}";
    ASSERT_EQ(object.size(), 65536);
    const auto accepted = exchange(httpRequest("POST", "/json", {}, object));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(bodyJson(*accepted)["length"], 65536);

    // Only the headers are sent: the refusal cannot wait for a body.
    auto declared = client();
    declared->send("POST /json HTTP/1.1\r\nhost: x\r\ncontent-length: 65537\r\n\r\n");
    const auto tooLarge = declared->readReply();
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 413);
    EXPECT_EQ(bodyJson(*tooLarge)["message"], "Request body too large");

    const QByteArray over = "{\"a\":\"" + QByteArray(65537 - 8, 'b') + "\"}";
    const auto streamed = exchange("POST /json HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n" +
                                   chunked(over, 7));
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->status, 413);

    const auto fine = exchange("POST /json HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n" +
                               chunked(object, 5));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200);
    EXPECT_EQ(bodyJson(*fine)["length"], 65536);
}

TEST_F(HttpServer, BadBodiesAndFailingHandlers) {
    start();
    const auto badUtf8 = exchange(httpRequest("POST", "/json", {}, "{\"a\":\"\xC3\x28\"}"));
    ASSERT_TRUE(badUtf8);
    EXPECT_EQ(badUtf8->status, 500);
    EXPECT_EQ(badUtf8->body, "Internal Server Error");

    for (const QByteArray& body : {QByteArray("[1,2,3]"), QByteArray("12"), QByteArray("{")}) {
        const auto malformed = exchange(httpRequest("POST", "/json", {}, body));
        ASSERT_TRUE(malformed);
        EXPECT_EQ(malformed->status, 400) << body.toStdString();
        EXPECT_EQ(bodyJson(*malformed)["message"], "Request body malformed");
    }

    auto c = client();
    c->send(httpRequest("POST", "/throw"));
    const auto failed = c->readReply();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, "Internal Server Error");
    c->send(httpRequest("GET", "/info"));
    const auto after = c->readReply();
    ASSERT_TRUE(after) << "a failed handler leaves the connection usable";
    EXPECT_EQ(after->status, 200);
}

TEST_F(HttpServer, ExpectContinueIsAnsweredAtOnceUnlessTheBodyIsTooLarge) {
    start();
    auto c = client();
    c->send("POST /json HTTP/1.1\r\nhost: x\r\ncontent-length: 2\r\nexpect: 100-continue\r\n\r\n");
    const auto interim = c->readReply();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    c->send("{}");
    const auto reply = c->readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);

    auto big = client();
    big->send("POST /json HTTP/1.1\r\nhost: x\r\ncontent-length: 70000\r\nexpect: 100-continue\r\n\r\n");
    const auto refused = big->readReply();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
}

TEST_F(HttpServer, ABodyThatIsNotReadPausesTheSender) {
    ConnectionLimits limits;
    start(limits);
    auto c = client();
    const QByteArray body(24 * 1024 * 1024, 'z');
    c->send(httpRequest("POST", "/gated", {}, body));
    // The connection fills the body's buffer up to its bound and then stops reading.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_seenBody && m_seenBody->bufferedBytes() >= limits.bodyBufferBytes; }, 20000));
    QTest::qWait(300); // time in which an unbounded reader would take much more
    const qint64 bound = limits.bodyBufferBytes + limits.socketReadBufferBytes + 64 * 1024;
    EXPECT_LE(m_seenBody->receivedBytes(), bound);
    EXPECT_LE(m_seenBody->bufferedBytes(), limits.bodyBufferBytes + 64 * 1024);
    EXPECT_GT(c->socket().bytesToWrite() + c->socket().encryptedBytesToWrite(), 0)
        << "the sender is held back";
    m_gate.open();
    const auto reply = c->readReply(false, 20000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(bodyJson(*reply)["length"], body.size());
}

TEST_F(HttpServer, DeferredRepliesSurviveAClosedSocketAndAStoppedServer) {
    start();
    {
        auto c = client();
        c->send(httpRequest("POST", "/gated"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_seenBody != nullptr; }, 5000));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_listener->openConnections() == 0; }, 5000));
    m_seenBody.reset();
    auto c = client();
    c->send(httpRequest("POST", "/gated"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seenBody != nullptr; }, 5000));
    m_listener->closeAll();
    EXPECT_TRUE(c->waitClosed());
    // Both handlers now finish; their replies have no socket left to go to.
    m_gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gatedDone == 2; }, 10000));
    EXPECT_EQ(m_listener->openConnections(), 0);
    m_listener->bind(QHostAddress::AnyIPv4, m_port);
    const auto reply = exchange(httpRequest("GET", "/info"));
    ASSERT_TRUE(reply) << "the listener serves again after a restart";
    EXPECT_EQ(reply->status, 200);
}

TEST_F(HttpServer, ClientCertificateAndAddressAreKeptOnTheRequest) {
    start();
    auto anonymous = client();
    anonymous->send(httpRequest("GET", "/whoami"));
    const auto plain = anonymous->readReply();
    ASSERT_TRUE(plain);
    EXPECT_EQ(bodyJson(*plain)["fingerprint"], "none");
    EXPECT_EQ(bodyJson(*plain)["ip"], "127.0.0.1");

    auto known = client(&testClientIdentity());
    known->send(httpRequest("GET", "/whoami"));
    const auto withCert = known->readReply();
    ASSERT_TRUE(withCert);
    EXPECT_EQ(bodyJson(*withCert)["fingerprint"], testClientIdentity().fingerprint.toStdString());
}

TEST_F(HttpServer, ConnectionCountsAreBounded) {
    ConnectionLimits limits;
    limits.maxConnections = 5;
    limits.maxConnectionsPerAddress = 3;
    start(limits);
    const auto from = [this](const char* address) {
        auto c = std::make_unique<TlsTestClient>(m_port);
        c->socket().bind(QHostAddress(address));
        const bool ok = c->connect(3000);
        return std::pair{std::move(c), ok};
    };
    std::vector<std::unique_ptr<TlsTestClient>> open;
    for (int i = 0; i < 3; ++i) {
        auto [c, ok] = from("127.0.0.1");
        EXPECT_TRUE(ok) << i;
        open.push_back(std::move(c));
    }
    EXPECT_FALSE(from("127.0.0.1").second) << "a fourth from one address is closed at once";
    for (int i = 0; i < 2; ++i) {
        auto [c, ok] = from("127.0.0.2");
        EXPECT_TRUE(ok) << i;
        open.push_back(std::move(c));
    }
    EXPECT_FALSE(from("127.0.0.3").second) << "a sixth in all is closed at once";
    open.front()->socket().disconnectFromHost();
    open.front()->waitClosed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_listener->openConnections() == 4; }, 5000));
    EXPECT_TRUE(from("127.0.0.1").second) << "a closed connection frees its place";
}

TEST_F(HttpServer, SlowHandshakesHeadersAndIdleConnectionsAreClosed) {
    ConnectionLimits limits;
    limits.handshakeTimeoutMs = 500;
    limits.headerTimeoutMs = 1000;
    limits.idleTimeoutMs = 2000;
    start(limits);

    TlsTestClient silent(m_port);
    ASSERT_TRUE(silent.connectPlain());
    EXPECT_TRUE(silent.waitClosed(5000)) << "no handshake";

    auto slow = client();
    slow->send("GET /info HTTP/1.1\r\nhost:");
    EXPECT_TRUE(slow->waitClosed(5000)) << "headers never finished";

    auto idle = client();
    idle->send(httpRequest("GET", "/info"));
    ASSERT_TRUE(idle->readReply());
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(idle->waitClosed(5000)) << "kept alive but idle";
    EXPECT_GE(elapsed.elapsed(), 1500) << "the idle bound, not the header bound, applies";
}
