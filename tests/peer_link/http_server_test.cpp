// The connection layer and router on real TLS sockets over loopback.

#include "peer_link/server/https_listener.h"
#include "peer_link/server/receive_buffer.h"
#include "peer_link/server/request_ops.h"
#include "support/gate.h"
#include "support/test_env.h"
#include "support/tls_test_tools.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {
// Answers with the size of the JSON object it was sent. Each refusal has its own status, which
// lets the tests tell the stages apart: 413 when readBodyLimited gives no text, 400 when the text
// does not decode to an object.
QCoro::Task<HttpReply> echoLength(RequestPtr request) {
    const auto text = co_await readBodyLimited(request);
    if (!text)
        co_return jsonReply(413, QStringLiteral("Request body too large"));
    const auto json = decodeJsonBody<Json>(*text);
    if (!json)
        co_return jsonReply(400, QStringLiteral("Request body malformed"));
    // Counted in UTF-8 bytes, because a QString's own size counts UTF-16 units and would differ
    // from the byte count a test sent as soon as the text is not plain ASCII.
    co_return jsonReply(200, std::nullopt, std::nullopt, Json{{"length", text->toUtf8().size()}});
}

QCoro::Task<HttpReply> infoOk(RequestPtr) {
    co_return jsonReply(200, std::nullopt, std::nullopt, Json{{"ok", true}});
}

// The co_return after the throw is never reached, but it makes this function a coroutine. Without
// it the exception would leave the plain call before any task existed, instead of travelling
// through the task the caller awaits.
QCoro::Task<HttpReply> failing(RequestPtr) {
    throw AppError(QStringLiteral("handler broke"));
    co_return HttpReply{};
}

// Replies once the gate opens; reads the whole body only then.
QCoro::Task<HttpReply> gated(test::Gate* gate, std::shared_ptr<RequestBody>* seen, int* done,
                             RequestPtr request) {
    *seen = request->body;
    // The body is handed out before this wait, so a test can watch its counters while nothing is
    // reading from it.
    co_await *gate;
    qint64 total = 0;
    while (auto chunk = co_await request->body->next())
        total += chunk->size();
    // Counted only after next() has reported the end of the body, so a test can tell that a
    // handler ran to its end even when its reply could not be delivered.
    ++*done;
    co_return jsonReply(200, std::nullopt, std::nullopt, Json{{"length", total}});
}

// What a streaming reader saw of a body: its bytes in order, and how many chunks arrived as
// copies of their own instead of sharing the connection's receive buffer.
struct SeenBody {
    // Fed chunk by chunk in order of arrival, so a lost, repeated, reordered or overwritten chunk
    // changes the result without the whole body being kept.
    QCryptographicHash digest{QCryptographicHash::Sha256};
    qint64 bytes = 0;
    int chunks = 0;
    int copies = 0;
    // Where the handler ran, and where the connection last read while the body arrived.
    QThread* handlerThread = nullptr;
    // A set, so that hundreds of reads on one thread leave a single entry and a read on any other
    // thread stays visible.
    QSet<QThread*> readingThreads;
};

// Takes each chunk as it comes and keeps none, so the body's size does not matter to it. The
// results go to the test through `seen`, which has to outlive the coroutine; the reply carries
// only the length.
QCoro::Task<HttpReply> streamBody(SeenBody* seen, RequestPtr request) {
    seen->handlerThread = QThread::currentThread();
    while (auto chunk = co_await request->body->next()) {
        // Sampled each time a chunk is handed over. It names the thread of the latest fill, which
        // may already belong to a later chunk than this one.
        seen->readingThreads.insert(ReceiveBuffer::lastFillingThread());
        ++seen->chunks;
        // A QByteArray that shares its storage with another is not detached, so a chunk that still
        // points into a receive block counts 0 and one with storage of its own counts 1.
        seen->copies += chunk->isDetached() ? 1 : 0;
        seen->bytes += chunk->size();
        seen->digest.addData(*chunk);
    }
    co_return jsonReply(200, std::nullopt, std::nullopt, Json{{"length", seen->bytes}});
}

QCoro::Task<HttpReply> whoAmI(RequestPtr request) {
    co_return jsonReply(
        200, std::nullopt, std::nullopt,
        Json{{"ip", remoteIp(*request).toStdString()},
             {"fingerprint", request->clientFingerprint.value_or("none").toStdString()}});
}

// Encodes a body with HTTP chunked framing in at most `pieces` chunks, which must be positive. The
// step is rounded up: 65537 bytes in 7 pieces give (65537 + 6) / 7 = 9363, so six chunks of 9363
// (hex 2493) and a last one of 9359. An empty body gives a step of 0, but the loop is not entered
// and only the closing zero chunk is returned.
QByteArray chunked(const QByteArray& body, int pieces) {
    QByteArray out;
    const qsizetype step = (body.size() + pieces - 1) / pieces;
    for (qsizetype at = 0; at < body.size(); at += step) {
        const QByteArray piece = body.mid(at, step);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

Json bodyJson(const RawReply& reply) {
    return Json::parse(reply.body.toStdString());
}
} // namespace

// Each test calls start() itself, so it can choose its limits first, and then talks to the
// listener through TlsTestClient. Handlers run on the test's own thread, so they only make
// progress while that thread's event loop turns; waits therefore go through QTest::qWaitFor or
// qWait and not through a blocking sleep. Handlers report back through the fixture's members: the
// gate holds them, m_seenBody and m_streamed show what they received.
class HttpServer : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so start() can count on a usable
    // certificate and key.
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        if (testIdentity().certificatePem.isEmpty())
            GTEST_SKIP() << "openssl is needed to make a test certificate";
    }

    // Builds the routes and binds the listener. Called once per test, after the limits are final;
    // without `paired` the listener knows no paired clients.
    void start(const ConnectionLimits& limits = {},
               std::shared_ptr<const PairedClients> paired = nullptr) {
        auto router = std::make_shared<Router>();
        router->add("GET", "/info", kJsonBodyLimit, infoOk);
        router->add("POST", "/json", kJsonBodyLimit, echoLength);
        router->add("POST", "/throw", kJsonBodyLimit, failing);
        router->add("POST", "/gated", kUnlimitedBody,
                    [this](RequestPtr r) { return gated(&m_gate, &m_seenBody, &m_gatedDone, r); });
        router->add("GET", "/whoami", 0, whoAmI);
        // m_streamed is looked up when a request arrives, not when the route is added. A test can
        // therefore put a fresh SeenBody in place between two requests and the next one writes to
        // it.
        router->add("POST", "/stream", kUnlimitedBody,
                    [this](RequestPtr r) { return streamBody(m_streamed.get(), r); });
        m_listener = std::make_unique<HttpsListener>(
            router,
            HttpsListener::tlsConfiguration(testIdentity().certificatePem,
                                            testIdentity().privateKeyPem),
            limits, std::move(paired));
        // Port 0 lets the system choose a free port, which is read back for the clients; a fixed
        // one could collide with another process.
        m_listener->bind(QHostAddress::AnyIPv4, 0);
        m_port = m_listener->serverPort();
    }

    // Uses EXPECT because ASSERT can only be used in functions returning void. A failed connect is
    // recorded, and the caller still gets the client.
    std::unique_ptr<TlsTestClient> client(const TestIdentity* identity = nullptr) {
        auto c = std::make_unique<TlsTestClient>(m_port, identity);
        EXPECT_TRUE(c->connect());
        return c;
    }

    // One request on a connection of its own, which closes when the client goes out of scope.
    // `head` tells the reader that the reply has no body, whatever length its headers announce.
    std::optional<RawReply> exchange(const QByteArray& request, bool head = false) {
        auto c = client();
        c->send(request);
        return c->readReply(head);
    }

    std::unique_ptr<HttpsListener> m_listener;
    quint16 m_port = 0;
    test::Gate m_gate;
    int m_gatedDone = 0;
    // The body of the latest /gated request. Sharing it keeps its counters readable after the
    // connection has gone, and a null value means that no such request has reached its handler
    // since the last reset.
    std::shared_ptr<RequestBody> m_seenBody;
    std::unique_ptr<SeenBody> m_streamed = std::make_unique<SeenBody>();
};

TEST_F(HttpServer, RouterAnswersUnknownRoutesAndHeadAndKeepsAlive) {
    start();
    // A known path with the wrong method is answered like an unknown path, with 404 and not 405,
    // and a trailing slash makes it a different path.
    for (const QByteArray& request :
         {httpRequest("GET", "/nothing"), httpRequest("POST", "/info"), httpRequest("GET", "/json"),
          httpRequest("BREW", "/info"), httpRequest("GET", "/info/")}) {
        const auto reply = exchange(request);
        ASSERT_TRUE(reply) << request.toStdString();
        EXPECT_EQ(reply->status, 404);
        EXPECT_EQ(reply->body, "Route not found");
        EXPECT_TRUE(reply->headers.value("content-type").startsWith("text/plain"));
    }

    auto c = client();
    // The query is not part of the match: /info?x=1 has to reach the /info route.
    c->send(httpRequest("GET", "/info?x=1"));
    const auto get = c->readReply();
    c->send(httpRequest("HEAD", "/info"));
    const auto head = c->readReply(true);
    c->send(httpRequest("GET", "/info"));
    const auto again = c->readReply();
    ASSERT_TRUE(get && head && again) << "three requests on one kept-alive connection";
    EXPECT_EQ(get->body, R"({"ok":true})");
    EXPECT_EQ(head->status, 200);
    // HEAD has no route of its own here; it is answered from the GET route, with the same headers
    // and the body left out.
    EXPECT_EQ(head->headers, get->headers);
    EXPECT_TRUE(head->body.isEmpty());
    EXPECT_EQ(again->body, get->body) << "HEAD sent no body that could shift the next reply";
}

TEST_F(HttpServer, UnparsableRequestsGetBadRequestAndAClose) {
    start();
    // One header of more than 17 KiB, well formed otherwise, so only its size can be the reason
    // for the refusal.
    const QByteArray bigHeaders = "x-filler: " + QByteArray(17 * 1024, 'a') + "\r\n";
    for (const QByteArray& request :
         {QByteArray("GARBAGE\r\n\r\n"), QByteArray("GET /info HTTP/1.1 extra\r\n\r\n"),
          QByteArray("GET /info HTTP/1.1\r\nno colon here\r\n\r\n"),
          httpRequest("GET", "/info", bigHeaders),
          QByteArray("POST /json HTTP/1.1\r\ncontent-length: 5\r\ncontent-length: 6\r\n\r\n")}) {
        // Each request needs a new connection, because the server closes after its 400: once
        // parsing has failed, nobody can tell where the next request would begin. The two
        // differing content-length headers are refused for the same doubt about where the body
        // ends.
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
    // The two quotes count towards the size, hence size - 2 letters. At exactly 65536 bytes the
    // answer is 400 and not 413, so the text passed the limit and was refused only for what it
    // contains.
    const auto jsonOfSize = [](qsizetype size) { return "\"" + QByteArray(size - 2, 'a') + "\""; };
    const auto exact = exchange(httpRequest("POST", "/json", {}, jsonOfSize(65536)));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->status, 400) << "a text is no object";

    // The frame around the letters takes 8 bytes, six before them and two after, so 65528 letters
    // make exactly 65536 bytes.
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

    // One byte over the limit and with no declared length, so the excess can only be found by
    // counting while the chunks arrive.
    const QByteArray over = "{\"a\":\"" + QByteArray(65537 - 8, 'b') + "\"}";
    const auto streamed = exchange(
        "POST /json HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n" + chunked(over, 7));
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->status, 413);

    // The limit applies to the payload, not to the framing. Five chunks, the first four of 13108
    // bytes, each add 8 bytes of size line and line ends, and the closing chunk adds 5: 65581
    // bytes on the wire, still accepted as 65536.
    const auto fine =
        exchange("POST /json HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n" +
                 chunked(object, 5));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200);
    EXPECT_EQ(bodyJson(*fine)["length"], 65536);
}

TEST_F(HttpServer, BadBodiesAndFailingHandlers) {
    start();
    // C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. Such a body ends in the
    // plain-text 500 of a failed handler, not in the JSON 400 for malformed bodies.
    const auto badUtf8 = exchange(httpRequest("POST", "/json", {}, "{\"a\":\"\xC3\x28\"}"));
    ASSERT_TRUE(badUtf8);
    EXPECT_EQ(badUtf8->status, 500);
    EXPECT_EQ(badUtf8->body, "Internal Server Error");

    // The first two are valid JSON but not objects; only the last fails to parse. All three get
    // the same reply.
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
    // The two declared bytes are held back until the interim reply is there, as a client that
    // sends this header would do. The 100 arrives as a reply of its own, and the real one follows
    // on the same connection.
    c->send("POST /json HTTP/1.1\r\nhost: x\r\ncontent-length: 2\r\nexpect: 100-continue\r\n\r\n");
    const auto interim = c->readReply();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    c->send("{}");
    const auto reply = c->readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);

    auto big = client();
    big->send(
        "POST /json HTTP/1.1\r\nhost: x\r\ncontent-length: 70000\r\nexpect: 100-continue\r\n\r\n");
    // The first reply is already the 413: a client told to continue would send 70000 bytes only to
    // have them refused.
    const auto refused = big->readReply();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
}

TEST_F(HttpServer, ABodyThatIsNotReadPausesTheSender) {
    ConnectionLimits limits;
    start(limits);
    auto c = client();
    // Far larger than the buffers on the way, so the body cannot simply disappear into them and
    // the sender has to be stopped.
    const QByteArray body(24 * 1024 * 1024, 'z');
    c->send(httpRequest("POST", "/gated", {}, body));
    // The connection fills the body's buffer up to its bound and then stops reading.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_seenBody && m_seenBody->bufferedBytes() >= limits.bodyBufferBytes; },
        20000));
    QTest::qWait(300); // time in which an unbounded reader would take much more
    // What may have been taken in while nobody reads: one full body buffer, one full socket buffer
    // and 64 KiB of leeway, since a buffer may pass its bound by part of a read.
    const qint64 bound = limits.bodyBufferBytes + limits.socketReadBufferBytes + 64 * 1024;
    EXPECT_LE(m_seenBody->receivedBytes(), bound);
    EXPECT_LE(m_seenBody->bufferedBytes(), limits.bodyBufferBytes + 64 * 1024);
    // The backlog can sit before or after encryption in the client's socket, so both counters are
    // added.
    EXPECT_GT(c->socket().bytesToWrite() + c->socket().encryptedBytesToWrite(), 0)
        << "the sender is held back";
    m_gate.open();
    // The full length shows that reading starts again once the handler drains the buffer, and that
    // the pause lost nothing.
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
    // Without this reset the next wait would be satisfied at once by the first request's body,
    // before the second handler had started.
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
    // The same port again, because client() connects to the stored m_port.
    m_listener->bind(QHostAddress::AnyIPv4, m_port);
    const auto reply = exchange(httpRequest("GET", "/info"));
    ASSERT_TRUE(reply) << "the listener serves again after a restart";
    EXPECT_EQ(reply->status, 200);
}

TEST_F(HttpServer, ClientCertificateAndAddressAreKeptOnTheRequest) {
    start();
    // A client certificate is optional: without one the handshake succeeds and the request carries
    // no fingerprint.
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
    // Binds the client's end to a chosen loopback address before connecting, so one machine can
    // appear as several. The client is returned together with the outcome; where only `.second` is
    // used, it is destroyed at the end of that statement and its connection closes.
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
    // Only three of the five places are taken here, so it is the bound per address that refuses
    // this one.
    EXPECT_FALSE(from("127.0.0.1").second) << "a fourth from one address is closed at once";
    for (int i = 0; i < 2; ++i) {
        auto [c, ok] = from("127.0.0.2");
        EXPECT_TRUE(ok) << i;
        open.push_back(std::move(c));
    }

    // Give the oldest a running request: it keeps its place, the next oldest idle one gives way.
    open[0]->send(httpRequest("POST", "/gated"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seenBody != nullptr; }, 5000));
    auto [sixth, sixthOk] = from("127.0.0.3");
    EXPECT_TRUE(sixthOk) << "a sixth in all takes the place of an idle one";
    EXPECT_TRUE(open[1]->waitClosed()) << "the oldest without a request";
    EXPECT_TRUE(open[0]->isOpen());
    for (std::size_t i = 2; i < open.size(); ++i)
        EXPECT_TRUE(open[i]->isOpen()) << i;
    // One came and one went: the count stays at the bound of five.
    EXPECT_EQ(m_listener->openConnections(), 5);

    // Once every connection's request is being answered, a newcomer finds no place.
    for (auto* busy : {open[2].get(), open[3].get(), open[4].get(), sixth.get()})
        busy->send(httpRequest("POST", "/gated"));
    // open[0] has been waiting since before, so with these four all five connections have a
    // handler at the gate and no idle one is left to give way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.waiting() == 5; }, 5000));
    EXPECT_FALSE(from("127.0.0.4").second) << "a request being answered is never cut off";
    open[4]->socket().disconnectFromHost();
    open[4]->waitClosed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_listener->openConnections() == 4; }, 5000));
    EXPECT_TRUE(from("127.0.0.2").second) << "a closed connection frees its place";
    m_gate.open();
    const auto reply = open[0]->readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

TEST_F(HttpServer, AFullTableGivesWayToANewcomer) {
    // Four places, two per address: the fillers take them all from two addresses, in the way
    // each row gives, and a newcomer from a third still gets in and is answered; the place it
    // takes is one of the fillers', never the paired client's kept place.
    ConnectionLimits limits;
    limits.maxConnections = 4;
    limits.maxConnectionsPerAddress = 2;
    // The kept place comes on top of the four: with the paired client and four fillers connected
    // the test below counts five.
    limits.pairedPlaces = 1;
    auto paired = std::make_shared<PairedClients>();
    paired->set({testClientIdentity().fingerprint});
    start(limits, paired);
    struct Case {
        const char* name;
        // What each filler does once its handshake is over.
        std::function<void(TlsTestClient&)> fill;
    };
    // The three ways to hold a place without the server owing anything: no request yet, a finished
    // request, and a request whose handler waits for bytes the client does not send. The last
    // sends 2 of 100000 bytes, so it has to give way although its request has begun.
    const Case cases[] = {
        {"idle after their handshake", [](TlsTestClient&) {}},
        {"kept alive after a request",
         [](TlsTestClient& c) {
             c.send(httpRequest("GET", "/info"));
             ASSERT_TRUE(c.readReply());
         }},
        {"trickling bodies",
         [](TlsTestClient& c) {
             c.send("POST /stream HTTP/1.1\r\nhost: x\r\ncontent-length: 100000\r\n\r\nab");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestClient pairedClient(m_port, &testClientIdentity());
        pairedClient.socket().bind(QHostAddress("127.0.0.5"));
        ASSERT_TRUE(pairedClient.connect());
        std::vector<std::unique_ptr<TlsTestClient>> fillers;
        for (const char* address : {"127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.2"}) {
            auto filler = std::make_unique<TlsTestClient>(m_port);
            filler->socket().bind(QHostAddress(address));
            ASSERT_TRUE(filler->connect());
            // An ASSERT inside the lambda returns only from the lambda. This wrapper is what ends
            // the test when a filler could not be prepared.
            ASSERT_NO_FATAL_FAILURE(c.fill(*filler));
            fillers.push_back(std::move(filler));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_listener->openConnections() == 5; }, 5000));
        QTest::qWait(50); // the fillers' bytes are read: none of them waits for the server
        for (int round = 0; round < 3; ++round) {
            TlsTestClient newcomer(m_port);
            newcomer.socket().bind(QHostAddress("127.0.0.3"));
            ASSERT_TRUE(newcomer.connect()) << round;
            newcomer.send(httpRequest("GET", "/info"));
            const auto reply = newcomer.readReply();
            ASSERT_TRUE(reply) << round;
            EXPECT_EQ(reply->status, 200);
            EXPECT_LE(m_listener->openConnections(), 5);
        }
        const auto closed = std::count_if(fillers.begin(), fillers.end(),
                                          [](const auto& f) { return f->waitClosed(100); });
        // At least one and not three: each newcomer leaves at the end of its round, and a later
        // one may find that place free.
        EXPECT_GE(closed, 1);
        EXPECT_TRUE(pairedClient.isOpen()) << "the paired client's place is kept";
        pairedClient.send(httpRequest("GET", "/whoami"));
        const auto own = pairedClient.readReply();
        ASSERT_TRUE(own);
        EXPECT_EQ(bodyJson(*own)["fingerprint"], testClientIdentity().fingerprint.toStdString());
        fillers.clear();
        // pairedClient lives until the end of the loop body, after the wait below, so its
        // connection has to be dropped by hand for the count to reach zero before the next case.
        pairedClient.socket().abort();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_listener->openConnections() == 0; }, 5000));
    }
}

TEST_F(HttpServer, ABodyMustBringItsMinimumInEveryWindow) {
    ConnectionLimits limits;
    limits.bodyWindowMs = 600;
    limits.bodyWindowMinBytes = 2000;
    // Long enough that the idle bound cannot be what closes a connection in these cases.
    limits.idleTimeoutMs = 30'000;
    start(limits);
    struct Case {
        const char* name;
        qint64 declared;
        QList<QByteArray> pieces; // sent one after another
        int pauseMs;              // between the pieces
        bool served;
    };
    const auto bytes = [](int n) { return QByteArray(n, 'b'); };
    // With 600 ms windows and a minimum of 2000 bytes, one byte every 100 ms brings about 6 per
    // window and is cut, while 1500 bytes bring about 9000 and pass. A body of 500 can never reach
    // 2000, so what counts is whether its rest arrives within the window: 100 + 400 bytes do,
    // single bytes do not.
    const Case cases[] = {
        {"a byte every 100 ms", 5000, QList<QByteArray>(40, bytes(1)), 100, false},
        {"1500 bytes every 100 ms", 22500, QList<QByteArray>(15, bytes(1500)), 100, true},
        {"a rest below the minimum, at once", 500, {bytes(100), bytes(400)}, 100, true},
        {"a rest below the minimum, trickled", 500, QList<QByteArray>(40, bytes(1)), 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_streamed = std::make_unique<SeenBody>();
        // The local variable hides the fixture's method of the same name, hence `this->`.
        auto client = this->client();
        client->send("POST /stream HTTP/1.1\r\nhost: x\r\ncontent-length: " +
                     QByteArray::number(c.declared) + "\r\n\r\n");
        QElapsedTimer elapsed;
        elapsed.start();
        for (const QByteArray& piece : c.pieces) {
            if (!client->isOpen())
                break;
            client->send(piece);
            QTest::qWait(c.pauseMs);
        }
        if (c.served) {
            const auto reply = client->readReply();
            ASSERT_TRUE(reply);
            EXPECT_EQ(bodyJson(*reply)["length"], c.declared);
        } else {
            EXPECT_TRUE(client->waitClosed(5000));
            // The lower bound sits a little under the 600 ms window to allow for timer slack. The
            // upper one is below the 40 × 100 ms that sending every piece would take.
            EXPECT_GE(elapsed.elapsed(), 500);
            EXPECT_LT(elapsed.elapsed(), 3900) << "closed by its window, not after its last byte";
        }
    }

    // A body its reader holds back is not cut, however many windows pass meanwhile.
    const QByteArray held(2 * 1024 * 1024, 'h');
    auto waiting = this->client();
    waiting->send(httpRequest("POST", "/gated", {}, held));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_seenBody && m_seenBody->bufferedBytes() >= limits.bodyBufferBytes; },
        20000));
    // Three windows of 600 ms pass without any progress. The client is not to blame, since the
    // full buffer is what stops the connection from reading.
    QTest::qWait(3 * limits.bodyWindowMs);
    m_gate.open();
    const auto reply = waiting->readReply(false, 20000);
    ASSERT_TRUE(reply) << "cut while its reader held it back";
    EXPECT_EQ(bodyJson(*reply)["length"], held.size());
}

TEST_F(HttpServer, IdleConnectionsFromManyAddressesGiveWayToARequest) {
    // The product's counts (256 in all, 32 from one address); time bounds a loaded machine meets.
    ConnectionLimits limits;
    // Two minutes each, so that a connection closed during this test was displaced and did not
    // time out.
    limits.handshakeTimeoutMs = limits.headerTimeoutMs = limits.idleTimeoutMs = 120'000;
    start(limits);
    const QByteArray body(512 * 1024, 'u');
    TlsTestClient uploader(m_port);
    uploader.socket().bind(QHostAddress("127.0.0.3"));
    ASSERT_TRUE(uploader.connect());
    // Only the first 4096 of 524288 bytes are sent. The upload is then the oldest connection of
    // all, with a request under way and its body incomplete.
    uploader.send("POST /gated HTTP/1.1\r\nhost: x\r\ncontent-length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body.left(4096));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_seenBody && m_seenBody->receivedBytes() > 0; }, 5000));

    // 300 connections that never start TLS, ten from each of 30 addresses, one address at a
    // time: past the bound each one takes the place of the oldest of them.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Counts the sockets the server has closed, or gives -1 while one is still connecting. As the
    // expected number is never negative, the wait below goes on until every socket has settled.
    const auto closedOrPending = [&] {
        int closed = 0;
        for (const auto& socket : idle) {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                ++closed;
            else if (socket->state() != QAbstractSocket::ConnectedState)
                return -1;
        }
        return closed;
    };
    for (int address = 1; address <= 30; ++address) {
        for (int i = 0; i < 10; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setProxy(QNetworkProxy::NoProxy);
            ASSERT_TRUE(socket->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(address))));
            socket->connectToHost(QHostAddress::LocalHost, m_port);
            idle.push_back(std::move(socket));
        }
        // The one added is the uploader. After address 26 there are 261 opened, so 256 stay and 5
        // must be closed; after address 30 it is 301, and 45 closed.
        const int opened = int(idle.size()) + 1;
        const int open = std::min(opened, 256);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return m_listener->openConnections() == open && closedOrPending() == opened - open;
            },
            20000))
            << "after address " << address << ": open " << m_listener->openConnections()
            << ", closed " << closedOrPending();
    }

    QElapsedTimer elapsed;
    elapsed.start();
    TlsTestClient peer(m_port);
    peer.socket().bind(QHostAddress("127.0.0.2"));
    ASSERT_TRUE(peer.connect(2000)) << "a peer gets in although the bound is full";
    peer.send(httpRequest("GET", "/info"));
    const auto info = peer.readReply(false, 2000);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200);
    EXPECT_LT(elapsed.elapsed(), 2000);
    // Still exactly at the bound, so the peer took the place of another connection and was not let
    // in on top.
    EXPECT_EQ(m_listener->openConnections(), 256);

    uploader.send(body.mid(4096));
    m_gate.open();
    const auto uploaded = uploader.readReply(false, 20000);
    ASSERT_TRUE(uploaded) << "the running upload was not the one to give way";
    EXPECT_EQ(bodyJson(*uploaded)["length"], body.size());
}

TEST_F(HttpServer, SlowHandshakesHeadersAndIdleConnectionsAreClosed) {
    ConnectionLimits limits;
    // Three clearly different bounds, so the time at which a connection closes tells which of them
    // applied.
    limits.handshakeTimeoutMs = 500;
    limits.headerTimeoutMs = 1000;
    limits.idleTimeoutMs = 2000;
    start(limits);

    TlsTestClient silent(m_port);
    ASSERT_TRUE(silent.connectPlain());
    EXPECT_TRUE(silent.waitClosed(5000)) << "no handshake";

    auto slow = client();
    // Stops in the middle of a header line, so the handshake bound is already met and only the
    // header bound can end the wait.
    slow->send("GET /info HTTP/1.1\r\nhost:");
    EXPECT_TRUE(slow->waitClosed(5000)) << "headers never finished";

    auto idle = client();
    idle->send(httpRequest("GET", "/info"));
    ASSERT_TRUE(idle->readReply());
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(idle->waitClosed(5000)) << "kept alive but idle";
    // 1500 ms lies between the header bound of 1000 and the idle bound of 2000, so a connection
    // closed under the wrong one fails here.
    EXPECT_GE(elapsed.elapsed(), 1500) << "the idle bound, not the header bound, applies";
}

TEST_F(HttpServer, BodiesPassFromTheSocketToTheReaderInReusedBlocks) {
    // The toolkit's client sends its last handshake flight only once it has encrypted the whole
    // 64 MiB request written after it; on a loaded machine under the sanitizers that took longer
    // than the handshake bound, which this case does not test.
    ConnectionLimits limits;
    limits.handshakeTimeoutMs = 120'000;
    start(limits);
    // Bytes that differ along the body, so a block overwritten while a reader still held it
    // shows in the digest.
    QByteArray body(64 * 1024 * 1024, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes and would look the same in every block. The second term
    // adds one per 65521 bytes: byte 0 is 0 and byte 65536 is 1, so stale data from another block
    // shows up.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 7 + i / 65521) & 0xff);
    const QByteArray part = body.left(8 * 1024 * 1024);
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray body;
    };
    const Case cases[] = {
        {"declared length", httpRequest("POST", "/stream", {}, body), body},
        {"chunked",
         "POST /stream HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n" +
             chunked(part, 100),
         part},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_streamed = std::make_unique<SeenBody>();
        auto connection = client();
        // The count covers the whole process and not one connection, so only its growth during
        // this request is compared.
        const qint64 blocksBefore = ReceiveBuffer::blocksAllocated();
        connection->send(c.request);
        const auto reply = connection->readReply(false, 60000);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
        EXPECT_EQ(m_streamed->bytes, c.body.size());
        EXPECT_EQ(m_streamed->digest.result(),
                  QCryptographicHash::hash(c.body, QCryptographicHash::Sha256));
        // Hundreds of reads, a handful of blocks: none is allocated per read, and no chunk
        // is a copy.
        EXPECT_GT(m_streamed->chunks, 100);
        EXPECT_LE(ReceiveBuffer::blocksAllocated() - blocksBefore, 8);
        EXPECT_EQ(m_streamed->copies, 0);
    }
}

TEST_F(HttpServer, ConnectionsReadOffTheHandlersThreadAndHandlersRunOnIt) {
    start();
    // Large enough to need many reads, so the reading thread is sampled over and over while the
    // body arrives.
    const QByteArray body(16 * 1024 * 1024, 'r');
    auto c = client();
    c->send(httpRequest("POST", "/stream", {}, body));
    const auto reply = c->readReply(false, 60000);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    EXPECT_EQ(m_streamed->bytes, body.size());
    // The handler changes the app's state: it runs on the thread that made the listener. The
    // bytes it reads were read from the socket on the connection thread, never on this one.
    EXPECT_EQ(m_streamed->handlerThread, QThread::currentThread());
    // Equality with a set of one demands both that chunks were sampled and that no other thread
    // was ever seen filling a buffer.
    EXPECT_EQ(m_streamed->readingThreads, QSet<QThread*>{m_listener->connectionThread()});
    EXPECT_NE(m_listener->connectionThread(), QThread::currentThread());
}
