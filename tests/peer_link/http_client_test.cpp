// The HTTPS clients and the certificate pinning against a local TLS server on 127.0.0.1.

#include "peer_link/client/http_clients.h"
#include "peer_link/client/peer_url.h"
#include "support/fake_timeline.h"
#include "support/hostile_peer_tools.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace gp;
using namespace std::chrono_literals;
using test::TlsTestServer;

namespace {

const test::TestIdentity& clientIdentity() {
    static const auto id = test::makeTestIdentity("client");
    return id;
}
const test::TestIdentity& serverIdentity() {
    static const auto id = test::makeTestIdentity("server");
    return id;
}
const QString kOtherFingerprint = QString(40, QLatin1Char('a'));

TlsIdentity tlsIdentity() {
    return TlsIdentity::fromPem(clientIdentity().certificatePem, clientIdentity().privateKeyPem);
}

// The three clients with the table's values.
HttpClients clients(std::shared_ptr<FingerprintRegistry> r) {
    return buildHttpClients(tlsIdentity(), r);
}
std::shared_ptr<HttpClient> shortClient(std::shared_ptr<FingerprintRegistry> r) {
    return clients(r).shortClient;
}
std::shared_ptr<HttpClient> longClient(std::shared_ptr<FingerprintRegistry> r) {
    return clients(r).longClient;
}
std::shared_ptr<HttpClient> uploadClient(std::shared_ptr<FingerprintRegistry> r) {
    return clients(r).uploadClient;
}

// Runs the request and gives its failure (or none).
std::optional<HttpError> failureOf(QCoro::Task<HttpResponse> task) {
    try {
        test::runTask(std::move(task));
    } catch (const HttpError& e) {
        return e;
    }
    return std::nullopt;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        clock = std::make_shared<ManualClock>();
        registry = std::make_shared<FingerprintRegistry>(clock);
    }
    QUrl url(ApiRoute route = ApiRoute::info) { return peerUrl(route, "127.0.0.1", server.port()); }
    void expect(const QString& fingerprint) {
        registry->expectFingerprint(fingerprint, "127.0.0.1", server.port());
    }

    TlsTestServer server{serverIdentity()};
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FingerprintRegistry> registry;
};

} // namespace

TEST(FingerprintRegistry, ExpectationsLapseAndCompareInLowerCase) {
    auto clock = std::make_shared<ManualClock>();
    FingerprintRegistry r(clock);
    const QString a = "ABCDEF0123", b = "99aa";
    EXPECT_TRUE(r.acceptCertificate(b, "10.0.0.5", 41283)); // nobody expects anything
    EXPECT_EQ(r.observedFingerprint("10.0.0.5", 41283), b);

    r.expectFingerprint(a, "10.0.0.5", 41283);
    EXPECT_FALSE(r.acceptCertificate(b, "10.0.0.5", 41283));
    EXPECT_TRUE(r.acceptCertificate(a.toLower(), "10.0.0.5", 41283));
    EXPECT_TRUE(r.acceptCertificate(b, "10.0.0.6", 41283)); // per host and port
    EXPECT_TRUE(r.acceptCertificate(b, "10.0.0.5", 41284));

    clock->advance(120s); // lapses at now + 120 s, so still in force at exactly that time
    EXPECT_FALSE(r.acceptCertificate(b, "10.0.0.5", 41283));
    r.expectFingerprint(a, "10.0.0.5", 41283); // renewed
    clock->advance(119s);
    EXPECT_FALSE(r.acceptCertificate(b, "10.0.0.5", 41283));
    clock->advance(2s);
    EXPECT_TRUE(r.acceptCertificate(b, "10.0.0.5", 41283));
    EXPECT_FALSE(r.hasExpectationEntry("10.0.0.5", 41283));

    // A host in upper case is the same endpoint.
    r.expectFingerprint(a, "HOST.example", 1);
    EXPECT_FALSE(r.acceptCertificate(b, "host.example", 1));
}

TEST(FingerprintRegistry, ThePastFullObservedMapIsEmptiedFirst) {
    FingerprintRegistry r;
    for (int i = 0; i < 256; ++i)
        r.acceptCertificate(QString::number(i), "10.0.0.1", 1000 + i);
    EXPECT_EQ(r.observedCount(), 256);
    // With 256 held, even an endpoint already in the map empties it.
    r.acceptCertificate("again", "10.0.0.1", 1000);
    EXPECT_EQ(r.observedCount(), 1);
    EXPECT_EQ(r.observedFingerprint("10.0.0.1", 1000), "again");

    FingerprintRegistry fresh;
    for (int i = 0; i < 257; ++i)
        fresh.acceptCertificate(QString::number(i), "10.0.0.1", 1000 + i);
    EXPECT_EQ(fresh.observedCount(), 1);
    EXPECT_EQ(fresh.observedFingerprint("10.0.0.1", 1256), "256");
    EXPECT_FALSE(fresh.observedFingerprint("10.0.0.1", 1000));
}

TEST(PeerUrl, RoutesAndQueriesInOrder) {
    Device device;
    device.ip = "10.0.0.5";
    device.port = 41283;
    EXPECT_EQ(peerUrl(ApiRoute::info, "10.0.0.5", 41283).toString(),
              "https://10.0.0.5:41283/corvane/remote/info");
    EXPECT_EQ(peerUrlWithQuery(ApiRoute::upload, device,
                               {{"sessionId", "s1"}, {"fileId", "f2"}, {"token", "t3"}})
                  .toString(),
              "https://10.0.0.5:41283/corvane/remote/upload?sessionId=s1&fileId=f2&token=t3");
    EXPECT_EQ(peerUrlWithQuery(ApiRoute::preUpload, device).toString(),
              "https://10.0.0.5:41283/corvane/remote/pre-upload");
}

TEST_F(HttpClientTest, WithoutExpectationAnyCertificateIsAcceptedAndObserved) {
    auto client = shortClient(registry);
    const auto response =
        test::runTask(client->get(url(), {{"deviceId", "me"}, {"announce", "true"}}));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.peerFingerprint, serverIdentity().fingerprint);
    EXPECT_EQ(registry->observedFingerprint("127.0.0.1", server.port()),
              serverIdentity().fingerprint);
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.target, "/corvane/remote/info?deviceId=me&announce=true");
    EXPECT_EQ(request.clientFingerprint, clientIdentity().fingerprint); // our certificate
    EXPECT_TRUE(request.headers.value("accept-encoding").contains("gzip"));
}

TEST_F(HttpClientTest, AnExpectationRefusesOtherCertificatesUntilItLapses) {
    auto client = longClient(registry);
    expect(kOtherFingerprint);
    const auto refused =
        failureOf(client->post(url(ApiRoute::pair), PostRequest::withJson(Json{{"a", 1}})));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), HttpError::Kind::certificate) << refused->message().toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    // Still recorded, so callers can compare it with what a peer claims.
    EXPECT_EQ(registry->observedFingerprint("127.0.0.1", server.port()),
              serverIdentity().fingerprint);

    clock->advance(121s);
    EXPECT_EQ(
        test::runTask(client->post(url(ApiRoute::pair), PostRequest::withJson(Json{{"a", 1}})))
            .status,
        200);
    EXPECT_FALSE(registry->hasExpectationEntry("127.0.0.1", server.port()));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpClientTest, AnUpperCaseExpectationMatches) {
    auto client = shortClient(registry);
    expect(serverIdentity().fingerprint.toUpper());
    EXPECT_EQ(test::runTask(client->get(url())).status, 200);
}

TEST_F(HttpClientTest, KeptAliveConnectionsCarryOnlyRequestsOfTheirExpectation) {
    auto client = longClient(registry);
    // First contact: accepted without expectation, the connection stays open.
    test::runTask(client->get(url()));
    test::runTask(client->get(url()));
    EXPECT_EQ(server.connectionCount(), 1);

    // Someone else is expected now: the open connection to this server must not carry the body.
    expect(kOtherFingerprint);
    const auto refused =
        failureOf(client->post(url(ApiRoute::pair), PostRequest::withJson(Json{{"secret", 1}})));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), HttpError::Kind::certificate);
    EXPECT_EQ(server.requests().size(), 2);

    // Expecting the server itself: a connection checked against that, then kept alive.
    clock->advance(121s);
    expect(serverIdentity().fingerprint);
    test::runTask(client->post(url(ApiRoute::pair), PostRequest::withJson(Json{{"n", 1}})));
    test::runTask(client->post(url(ApiRoute::pair), PostRequest::withJson(Json{{"n", 2}})));
    ASSERT_EQ(server.requests().size(), 4);
    EXPECT_NE(server.requests()[2].connection, server.requests()[1].connection);
    EXPECT_EQ(server.requests()[3].connection, server.requests()[2].connection);
}

TEST_F(HttpClientTest, StatusesOutsideTwoHundredsAreErrorsWithStatusAndBody) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::string described;
    };
    const std::vector<Case> cases = {
        {"json message", 403, R"({"message":"Pairing request declined"})",
         "[403] Pairing request declined"},
        {"json code", 409, R"({"message":"Busy","code":"B1"})", "[409/B1] Busy"},
        {"empty object", 403, "{}", "[403] {}"},
        {"plain text", 404, "Route not found", "[404] Route not found"},
        {"redirect not followed", 302, "", "[302] "},
        {"a long message, cut", 403, R"({"message":")" + QByteArray(300, 'm') + R"("})",
         "[403] " + std::string(256, 'm') + "... (300 characters)"},
    };
    const std::vector<std::pair<const char*, std::shared_ptr<HttpClient>>> clients = {
        {"short", shortClient(registry)},
        {"long", longClient(registry)},
        {"upload", uploadClient(registry)}};
    for (const auto& c : cases) {
        server.setHandler([&](const TlsTestServer::Request&) {
            return TlsTestServer::Reply{c.status, c.body};
        });
        for (const auto& [clientName, client] : clients) {
            const auto error =
                failureOf(client->post(url(ApiRoute::pair), PostRequest::withJson(Json::object())));
            ASSERT_TRUE(error) << c.name << " " << clientName;
            EXPECT_EQ(error->kind(), HttpError::Kind::status) << c.name;
            EXPECT_EQ(error->status(), c.status) << c.name;
            EXPECT_EQ(error->body(), c.body) << c.name;
            EXPECT_EQ(describeHttpError(*error).toStdString(), c.described) << c.name;
        }
    }
    // The upload client asks for no compression.
    EXPECT_EQ(server.requests().back().headers.value("accept-encoding"), "identity");
}

TEST_F(HttpClientTest, AServerThatNeverAnswersHitsTheShortLimits) {
    // One that accepts the connection and never makes the handshake, one that never answers.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    server.setHandler([](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    auto client = shortClient(registry);
    for (const quint16 port : {mute.serverPort(), server.port()}) {
        QElapsedTimer elapsed;
        elapsed.start();
        const auto error = failureOf(client->get(peerUrl(ApiRoute::info, "127.0.0.1", port)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), HttpError::Kind::timeout) << error->message().toStdString();
        EXPECT_GE(elapsed.elapsed(), 1900);
        EXPECT_LT(elapsed.elapsed(), 5000);
    }
}

TEST_F(HttpClientTest, CancelEndsARunningRequest) {
    server.setHandler([](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    auto client = longClient(registry);
    auto token = std::make_shared<CancelToken>();
    QObject::connect(&server, &TlsTestServer::requestReceived, token.get(),
                     [token] { QTimer::singleShot(0, token.get(), [token] { token->cancel(); }); });
    auto request = PostRequest::withJson(Json{{"x", 1}});
    request.cancelToken = token;
    const auto error = failureOf(client->post(url(ApiRoute::pair), request));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::canceled);
    // A cancelled token ends the next request before it is sent.
    const auto again = failureOf(client->post(url(ApiRoute::pair), request));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind(), HttpError::Kind::canceled);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpClientTest, ARefusedConnectionIsAConnectionError) {
    const quint16 port = server.port();
    server.close();
    const auto error =
        failureOf(shortClient(registry)->get(peerUrl(ApiRoute::info, "127.0.0.1", port)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::connection) << error->message().toStdString();
}

TEST_F(HttpClientTest, AnUploadStreamsItsBodyAndReportsProgress) {
    QByteArray content(4 * 1024 * 1024, 'x');
    QBuffer buffer(&content);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    PostRequest request;
    request.data = QPointer<QIODevice>(&buffer);
    request.headers = {{"Content-Length", QByteArray::number(content.size())},
                       {"Content-Type", "image/png"}};
    qint64 last = 0, total = 0;
    int calls = 0;
    request.onSendProgress = [&](qint64 sent, qint64 of) {
        ++calls;
        last = sent;
        total = of;
    };
    const auto response =
        test::runTask(uploadClient(registry)->post(url(ApiRoute::upload), std::move(request)));
    EXPECT_EQ(response.status, 200);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].body.size(), content.size());
    EXPECT_GT(calls, 0);
    EXPECT_EQ(last, content.size());
    EXPECT_EQ(total, content.size());
}

namespace {
// A TLS peer that makes the handshake and then never reads: a body larger than the socket
// buffers stalls in the sending phase.
class NonReadingPeer {
public:
    NonReadingPeer() {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(serverIdentity().certificate);
        config.setPrivateKey(serverIdentity().privateKey);
        config.setPeerVerifyMode(QSslSocket::QueryPeer);
        m_server.setSslConfiguration(config);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
            while (m_server.hasPendingConnections())
                m_server.nextPendingConnection()->setReadBufferSize(1024);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

private:
    QSslServer m_server;
};

// One request on a client of its own that the caller drops in the same turn as the failure.
QCoro::Task<std::optional<HttpError>> failOnFreshClient(QUrl url, HttpClientOptions options,
                                                        PostRequest request) {
    auto client = std::make_shared<HttpClient>(options, tlsIdentity(),
                                               std::make_shared<FingerprintRegistry>());
    std::optional<HttpError> failure;
    try {
        co_await client->post(std::move(url), std::move(request));
    } catch (const HttpError& e) {
        failure = e;
    }
    client.reset();
    co_return failure;
}
} // namespace

TEST_F(HttpClientTest, ARequestEndedByItsWatchLetsTheCallerDropTheClientAtOnce) {
    // The watch aborts the reply, whose end resumes the caller; the caller then drops the client
    // and with it the manager that owns the reply. Run often, under the sanitizer build above all.
    QTcpServer mute; // accepts and never makes the handshake
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    NonReadingPeer nonReading;
    ASSERT_TRUE(nonReading.listen());
    server.setHandler([](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    std::shared_ptr<CancelToken> token;
    QObject::connect(&server, &TlsTestServer::requestReceived, &server, [&token] {
        if (token)
            token->cancel();
    });
    const QByteArray big(32 * 1024 * 1024, 'x');

    struct Case {
        const char* name;
        quint16 port;
        QByteArray body;
        std::chrono::milliseconds connect, send;
        std::optional<std::chrono::milliseconds> receive;
        bool withCancel;
        HttpError::Kind kind;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"connect",
         mute.serverPort(),
         {},
         20ms,
         5s,
         {},
         false,
         HttpError::Kind::timeout,
         "Connecting timed out"},
        {"send",
         nonReading.port(),
         big,
         5s,
         50ms,
         {},
         false,
         HttpError::Kind::timeout,
         "Sending timed out"},
        {"receive", server.port(), "{}", 5s, 5s, 20ms, false, HttpError::Kind::timeout,
         "Receiving timed out"},
        {"cancel",
         server.port(),
         "{}",
         5s,
         5s,
         {},
         true,
         HttpError::Kind::canceled,
         "Request cancelled"},
    };
    for (int round = 0; round < 50; ++round) {
        for (const Case& c : cases) {
            HttpClientOptions options;
            options.connectTimeout = c.connect;
            options.sendTimeout = c.send;
            options.receiveTimeout = c.receive;
            PostRequest request;
            request.data = c.body;
            token = c.withCancel ? std::make_shared<CancelToken>() : nullptr;
            request.cancelToken = token;
            const auto failure = test::runTask(failOnFreshClient(
                peerUrl(ApiRoute::upload, "127.0.0.1", c.port), options, std::move(request)));
            ASSERT_TRUE(failure) << c.name;
            EXPECT_EQ(failure->kind(), c.kind)
                << c.name << ": " << failure->message().toStdString();
            ASSERT_TRUE(failure->message().startsWith(c.text)) << failure->message().toStdString();
        }
    }
}

namespace {
// A request on a client whose time-outs run on a fake timeline; the test moves time and sees
// whether the request has ended, and how.
class TimedRequest {
public:
    TimedRequest(test::FakeTimeline& timeline, HttpClientOptions options, QUrl url,
                 PostRequest request) {
        options.timers = timeline.timerFactory();
        m_client = std::make_shared<HttpClient>(options, tlsIdentity(),
                                                std::make_shared<FingerprintRegistry>());
        m_task = run(m_client, std::move(url), std::move(request));
    }
    // Runs what the event loop has queued; a time-out that fired has then resumed the caller.
    bool ended() {
        QCoreApplication::processEvents();
        return m_ended;
    }
    bool waitUntilEnded() {
        return QTest::qWaitFor([this] { return m_ended; }, 10000);
    }
    const std::optional<HttpError>& failure() const { return m_failure; }

private:
    QCoro::Task<> run(std::shared_ptr<HttpClient> client, QUrl url, PostRequest request) {
        try {
            co_await client->post(std::move(url), std::move(request));
        } catch (const HttpError& e) {
            m_failure = e;
        }
        m_ended = true;
    }

    std::shared_ptr<HttpClient> m_client;
    QCoro::Task<> m_task;
    bool m_ended = false;
    std::optional<HttpError> m_failure;
};
} // namespace

TEST_F(HttpClientTest, EachPhaseHasItsOwnTimeOutOnTheTimeline) {
    QTcpServer mute; // accepts and never makes the handshake
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    NonReadingPeer nonReading;
    ASSERT_TRUE(nonReading.listen());
    server.setHandler([](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    const auto longest = std::chrono::days(25); // more than a QTimer holds
    enum class Peer { mute, nonReading, silent };
    struct Case {
        const char* name;
        Peer peer;
        std::optional<std::chrono::milliseconds> receive;
        std::chrono::milliseconds quietFor;                 // time that passes without an end
        std::optional<std::chrono::milliseconds> endsAfter; // then; none: cancelled instead
        const char* text;
    };
    const std::vector<Case> cases = {
        {"connect", Peer::mute, {}, 1999ms, 1ms, "Connecting timed out after 2000 ms"},
        // Each piece sent starts the countdown again: the last one may come a moment late.
        {"send", Peer::nonReading, {}, 2999ms, 3000ms, "Sending timed out after 3000 ms"},
        {"receive", Peer::silent, 4000ms, 3999ms, 1ms, "Receiving timed out after 4000 ms"},
        {"a receive limit beyond a timer's range", Peer::silent, longest, longest - 1ms, 1ms,
         "Receiving timed out after 2160000000 ms"},
        {"no receive limit, the connect one stopped at the handshake",
         Peer::silent,
         {},
         std::chrono::days(40),
         {},
         "Request cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeTimeline timeline;
        HttpClientOptions options;
        options.connectTimeout = 2000ms;
        options.sendTimeout = 3000ms;
        options.receiveTimeout = c.receive;
        PostRequest request;
        const auto token = std::make_shared<CancelToken>();
        request.cancelToken = token;
        bool sending = false, sent = false;
        request.onSendProgress = [&](qint64 done, qint64 total) {
            sending = true;
            sent = done == total;
        };
        const int requestsBefore = server.requests().size();
        quint16 port = server.port();
        if (c.peer == Peer::mute)
            port = mute.serverPort();
        else if (c.peer == Peer::nonReading)
            port = nonReading.port();
        request.data = c.peer == Peer::nonReading ? QByteArray(32 * 1024 * 1024, 'x') : "{}";
        TimedRequest running(timeline, options, peerUrl(ApiRoute::upload, "127.0.0.1", port),
                             std::move(request));
        // The event each phase waits in; a request waits for its answer once the client has
        // sent all of it and the server has it.
        if (c.peer == Peer::mute)
            ASSERT_TRUE(QTest::qWaitFor([&] { return mute.hasPendingConnections(); }, 10000));
        else if (c.peer == Peer::nonReading)
            ASSERT_TRUE(QTest::qWaitFor([&] { return sending; }, 10000));
        else
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return sent && server.requests().size() > requestsBefore; }, 10000));

        timeline.advance(c.quietFor);
        EXPECT_FALSE(running.ended());
        if (c.endsAfter)
            timeline.advance(*c.endsAfter);
        else
            token->cancel();
        ASSERT_TRUE(running.waitUntilEnded());
        ASSERT_TRUE(running.failure());
        EXPECT_EQ(running.failure()->message(), QString(c.text));
    }
}

namespace {
struct Limited {
    const char* name;
    std::shared_ptr<HttpClient> client;
    qint64 limit;
};
} // namespace

TEST_F(HttpClientTest, AnAnswerBeyondItsClientsLimitEndsTheRequest) {
    test::HostileAnswerServer hostile(serverIdentity());
    ASSERT_TRUE(hostile.listen());
    const std::vector<Limited> clients = {{"short", shortClient(registry), 64 * 1024},
                                          {"long", longClient(registry), 64 * 1024},
                                          {"upload", uploadClient(registry), 1 << 20}};
    using Body = test::HostileAnswerServer::Body;
    constexpr qint64 kAttack = 48 << 20; // each answer ends by itself after this many bytes
    struct Case {
        const char* name;
        QByteArray head;      // "%1" stands for a length
        std::optional<qint64> bodyOverLimit; // none: the body is exactly the limit
        bool refused;
    };
    const std::vector<Case> cases = {
        // Refused from its headers: nothing of the body needs to arrive.
        {"a declared length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: %1", 1, true},
        {"a declared length that is never kept", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999",
         kAttack, true},
        {"an endless body without a length", "HTTP/1.1 200 OK\r\nConnection: close", kAttack,
         true},
        {"an endless error answer", "HTTP/1.1 500 Oops\r\nConnection: close", kAttack, true},
        {"exactly the limit", "HTTP/1.1 200 OK\r\nContent-Length: %1", std::nullopt, false},
    };
    for (const Case& c : cases) {
        for (const Limited& l : clients) {
            SCOPED_TRACE(std::string(c.name) + ", " + l.name);
            test::HostileAnswerServer::Answer answer;
            const qint64 size = l.limit + c.bodyOverLimit.value_or(0);
            answer.head = c.head;
            answer.head.replace("%1", QByteArray::number(size));
            answer.body = c.bodyOverLimit == kAttack ? Body::endless : Body::fixed;
            answer.fixed = answer.body == Body::fixed ? QByteArray(size, ' ') : QByteArray();
            answer.maxBytes = kAttack;
            hostile.setAnswer(answer);
            const qint64 sentBefore = hostile.bodyBytesSent();
            const auto error = failureOf(l.client->post(
                peerUrl(ApiRoute::preUpload, "127.0.0.1", hostile.port()),
                PostRequest::withJson(Json::object())));
            if (!c.refused) {
                EXPECT_FALSE(error) << error->message().toStdString();
                continue;
            }
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), HttpError::Kind::other) << error->message().toStdString();
            EXPECT_EQ(error->message(), QStringLiteral("Answer larger than %1 bytes").arg(l.limit));
            // The client stopped reading near the limit: what went out beyond it sits in the
            // socket buffers.
            EXPECT_LT(hostile.bodyBytesSent() - sentBefore, kAttack / 3);
        }
    }
}

namespace {
// The CRC-32 of gzip's trailer.
quint32 crc32Of(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
// A zlib stream (what "deflate" means), the raw stream inside it, and a gzip stream around it.
QByteArray zlibStream(const QByteArray& data) { return qCompress(data, 9).mid(4); }
QByteArray rawDeflate(const QByteArray& data) { return zlibStream(data).mid(2).chopped(4); }
QByteArray gzipStream(const QByteArray& data) {
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += rawDeflate(data);
    for (const quint32 word : {crc32Of(data), quint32(data.size())})
        for (int i = 0; i < 4; ++i)
            out += char((word >> (8 * i)) & 0xff);
    return out;
}
// Words drawn from a list of sixteen: deflates about tenfold (a bomb of one byte repeated
// deflates a thousandfold).
QByteArray wordy(qsizetype size) {
    static const char* const words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ",
                                        "foxtrot ", "golf ", "hotel ", "india ", "juliett ",
                                        "kilo ", "lima ", "mike ", "november ", "oscar ", "papa "};
    QByteArray text;
    for (quint32 state = 7; text.size() < size;) {
        state = state * 1664525u + 1013904223u;
        text += words[state >> 28];
    }
    return text.left(size);
}
} // namespace

TEST_F(HttpClientTest, CompressedAnswersAreInflatedWithinTheClientsLimit) {
    test::HostileAnswerServer peer(serverIdentity());
    ASSERT_TRUE(peer.listen());
    constexpr qint64 kLimit = 64 * 1024;
    const QByteArray json = R"({"alias":"Compressed","port":41283})";
    const QByteArray atLimit = QByteArray(kLimit - 2, ' ') + "{}";
    struct Case {
        const char* name;
        QByteArray encoding;
        QByteArray body;
        std::optional<QByteArray> inflated; // none: the request fails with `failure`
        QString failure;
        // Another status fails the request as that status, with `inflated` as its body.
        int status = 200;
    };
    const QString tooLarge = QStringLiteral("Answer larger than %1 bytes").arg(kLimit);
    const std::vector<Case> cases = {
        {"deflate as a zlib stream", "deflate", zlibStream(json), json, {}},
        {"deflate as a raw stream", "deflate", rawDeflate(json), json, {}},
        {"gzip", "gzip", gzipStream(json), json, {}},
        {"x-gzip", "X-GZIP", gzipStream(json), json, {}},
        {"identity", "identity", json, json, {}},
        {"exactly the limit once inflated", "gzip", gzipStream(atLimit), atLimit, {}},
        {"a byte over the limit once inflated", "deflate", zlibStream(atLimit + " "), {}, tooLarge},
        // Small on the wire, long once inflated: read no further than the limit.
        {"a bomb", "gzip", gzipStream(QByteArray(8 << 20, '[')), {}, tooLarge},
        {"wordy text", "deflate", zlibStream(wordy(256 * 1024)), {}, tooLarge},
        {"a cut-off stream", "gzip", gzipStream(json).chopped(12), {}, "Decompression failed"},
        {"no such stream", "deflate", "{\"alias\":\"x\"}", {}, "Decompression failed"},
        {"an encoding not offered", "br", json, {}, "Unsupported content encoding"},
        // An error status is the failure, its body read as far as it inflates.
        {"an error status, compressed", "gzip", gzipStream(json), json, {}, 404},
        {"an error status whose body does not inflate", "gzip", "not gzip", "not gzip", {}, 500},
    };
    for (const Case& c : cases) {
        for (const auto& [name, client] :
             {std::pair{"short", shortClient(registry)}, std::pair{"long", longClient(registry)}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            test::HostileAnswerServer::Answer answer;
            answer.head = "HTTP/1.1 " + QByteArray::number(c.status) +
                          " X\r\nContent-Type: application/json\r\nContent-Encoding: " +
                          c.encoding + "\r\nContent-Length: " + QByteArray::number(c.body.size());
            answer.body = test::HostileAnswerServer::Body::fixed;
            answer.fixed = c.body;
            peer.setAnswer(answer);
            const QUrl url = peerUrl(ApiRoute::info, "127.0.0.1", peer.port());
            if (c.status != 200) {
                const auto error = failureOf(client->get(url));
                ASSERT_TRUE(error);
                EXPECT_TRUE(error->isStatus(c.status)) << error->message().toStdString();
                EXPECT_EQ(error->body(), *c.inflated);
                continue;
            }
            if (c.inflated) {
                const HttpResponse response = test::runTask(client->get(url));
                EXPECT_EQ(response.body, *c.inflated);
                continue;
            }
            const auto error = failureOf(client->get(url));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), HttpError::Kind::other);
            EXPECT_EQ(error->message(), c.failure);
        }
    }
}

TEST(PeerJson, ALongBodyIsRefusedBeforeItIsParsed) {
    HttpResponse response;
    response.body = QByteArray(64 * 1024 - 2, ' ') + "{}";
    EXPECT_TRUE(response.json().is_object());
    response.body.prepend(' ');
    EXPECT_THROW(response.json(), MappingError);
    // The nesting that cost a frozen window at 20 MiB fails fast at the limit.
    response.body = QByteArray(64 * 1024, '[');
    EXPECT_THROW(response.json(), MappingError);
}

TEST_F(HttpClientTest, DeadlinesBoundARequestAsAWholeOnTheTimeline) {
    test::HostileAnswerServer trickling(serverIdentity());
    ASSERT_TRUE(trickling.listen());
    test::HostileAnswerServer::Answer answer;
    answer.head = "HTTP/1.1 200 OK\r\nContent-Length: 1000";
    answer.body = test::HostileAnswerServer::Body::trickle;
    answer.fixed = "{";
    answer.gap = 50ms; // real time: a byte keeps each time-out between bytes from running out
    answer.maxBytes = 900;
    trickling.setAnswer(answer);
    server.setHandler([](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    struct Case {
        const char* name;
        bool trickle;
        std::optional<std::chrono::milliseconds> total, answer;
        std::chrono::milliseconds quietFor;
        const char* text;
    };
    // No time-out between bytes: the deadlines alone must end these.
    const std::vector<Case> cases = {
        {"in all, a peer that never answers", false, 5000ms, {}, 4999ms,
         "Timed out after 5000 ms in all"},
        {"in all, a trickled answer", true, 5000ms, {}, 4999ms, "Timed out after 5000 ms in all"},
        {"an answer begun", true, {}, 30000ms, 29999ms,
         "Receiving timed out after 30000 ms in all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeTimeline timeline;
        HttpClientOptions options;
        options.connectTimeout = 2000ms;
        options.totalTimeout = c.total;
        options.answerTimeout = c.answer;
        const int before = c.trickle ? trickling.requests() : int(server.requests().size());
        const quint16 port = c.trickle ? trickling.port() : server.port();
        TimedRequest running(timeline, options, peerUrl(ApiRoute::hello, "127.0.0.1", port), {});
        // The request has reached its peer, the connect countdown has stopped, and an answer's
        // deadline runs once its headers have arrived.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const int now = c.trickle ? trickling.requests() : int(server.requests().size());
                return now > before && timeline.runningTimers() == 1;
            },
            10000))
            << timeline.runningTimers();
        timeline.advance(c.quietFor);
        EXPECT_FALSE(running.ended());
        timeline.advance(1ms);
        ASSERT_TRUE(running.waitUntilEnded());
        ASSERT_TRUE(running.failure());
        EXPECT_EQ(running.failure()->message(), QString(c.text));
        EXPECT_EQ(running.failure()->kind(), HttpError::Kind::timeout);
    }
}

TEST_F(HttpClientTest, ARefusedRequestThatKeepsNoConnectionLeavesNoDescriptor) {
    // Ports where nothing listens, as a datagram flood names them: kept for the idle time,
    // each refused connection would hold a descriptor for 15 s.
    auto open = [] {
        return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size();
    };
    auto client = shortClient(registry);
    const auto before = open();
    for (int i = 0; i < 100; ++i) {
        PostRequest hello;
        hello.keepConnection = false;
        const auto error =
            failureOf(client->post(peerUrl(ApiRoute::hello, "127.0.0.1", quint16(20000 + i)),
                                   std::move(hello)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), HttpError::Kind::connection);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Sockets closed on the client's own thread go once that thread turns, which a loaded
    // machine delays; a kept descriptor stays for 15 s, far past this wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return open() - before < 20; }, 5000))
        << open() - before << " descriptors more than before";
}

namespace {
// Between the client and the TLS server: the client's bytes go on at once; the server's bytes
// on the first connections wait until the test lets them through, so those handshakes stop
// where the test wants.
class HandshakeHold {
public:
    HandshakeHold(quint16 target, int heldConnections)
        : m_target(target), m_heldConnections(heldConnections) {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    void release() {
        m_heldConnections = 0;
        for (const auto& link : m_links)
            link->pass();
    }
    // The held bytes of one connection go on with each byte changed: its handshake fails
    // before any certificate is looked at.
    void garble(int connection) {
        const auto& link = m_links.at(connection);
        for (char& byte : link->held)
            byte = char(~byte);
        link->pass();
    }
    qint64 heldBytes() const {
        qint64 bytes = 0;
        for (const auto& link : m_links)
            bytes += link->held.size();
        return bytes;
    }
    qint64 heldBytes(int connection) const { return m_links.at(connection)->held.size(); }
    int connections() const { return int(m_links.size()); }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QByteArray held;
        bool holding = false;
        void pass() {
            holding = false;
            if (client && !held.isEmpty())
                client->write(std::exchange(held, {}));
        }
    };
    void accept() {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto link = std::make_shared<Link>();
            auto* upstream = new QTcpSocket(client);
            link->client = client;
            link->holding = int(m_links.size()) < m_heldConnections;
            QObject::connect(client, &QTcpSocket::readyRead, upstream,
                             [client, upstream] { upstream->write(client->readAll()); });
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [link, upstream] {
                link->held += upstream->readAll();
                if (!link->holding)
                    link->pass();
            });
            QObject::connect(upstream, &QTcpSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, client,
                             [client] { client->deleteLater(); });
            upstream->connectToHost(QHostAddress::LocalHost, m_target);
            m_links.push_back(link);
        }
    }

    QTcpServer m_server;
    quint16 m_target;
    int m_heldConnections;
    std::vector<std::shared_ptr<Link>> m_links;
};

// A request started now whose end the test looks at later.
struct Outcome {
    bool ended = false;
    std::optional<HttpError> failure;
};
QCoro::Task<> runInto(std::shared_ptr<HttpClient> client, QUrl url, std::shared_ptr<Outcome> out) {
    try {
        co_await client->get(std::move(url));
    } catch (const HttpError& e) {
        out->failure = e;
    }
    out->ended = true;
}
} // namespace

TEST_F(HttpClientTest, AfterAConnectTimeOutTheEndpointsNextRequestsMakeAHandshakeOfTheirOwn) {
    // The timed-out request's handshake goes on without it; a request queued on its connection
    // would get that handshake's outcome, decided for nobody, instead of a check of its own.
    struct Case {
        const char* name;
        bool pinned;
    };
    for (const Case c : {Case{"pinned", true}, Case{"first contact", false}}) {
        SCOPED_TRACE(c.name);
        HandshakeHold hold(server.port(), 1);
        ASSERT_TRUE(hold.listen());
        const QUrl heldUrl = peerUrl(ApiRoute::info, "127.0.0.1", hold.port());
        if (c.pinned)
            registry->expectFingerprint(serverIdentity().fingerprint, "127.0.0.1", hold.port());
        test::FakeTimeline timeline;
        HttpClientOptions options;
        options.connectTimeout = 2000ms;
        options.timers = timeline.timerFactory();
        auto client = std::make_shared<HttpClient>(options, tlsIdentity(), registry);
        std::vector<QCoro::Task<>> tasks;

        auto first = std::make_shared<Outcome>();
        tasks.push_back(runInto(client, heldUrl, first));
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.heldBytes() > 0; }, 10000));
        timeline.advance(2000ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->ended; }, 10000));
        ASSERT_TRUE(first->failure);
        EXPECT_EQ(first->failure->kind(), HttpError::Kind::timeout);

        // The first connection's handshake stays held; the next two requests get answers.
        for (int i = 0; i < 2; ++i) {
            auto next = std::make_shared<Outcome>();
            tasks.push_back(runInto(client, heldUrl, next));
            ASSERT_TRUE(QTest::qWaitFor([&] { return next->ended; }, 10000)) << i;
            EXPECT_FALSE(next->failure) << next->failure->message().toStdString();
        }
        // Both on one new connection: only a time-out starts another.
        EXPECT_EQ(hold.connections(), 2);
        hold.release();
    }
}

TEST_F(HttpClientTest,
       ARequestFailedByAnotherConnectionsHandshakeIsSentAgainOnAConnectionOfItsOwn) {
    // Two requests at once open two connections, and either takes the first that is ready. One
    // connection's handshake fails: the toolkit fails every request still waiting with it, also
    // the one whose own connection was fine and that never had its certificate looked at.
    HandshakeHold hold(server.port(), 2);
    ASSERT_TRUE(hold.listen());
    const QUrl heldUrl = peerUrl(ApiRoute::info, "127.0.0.1", hold.port());
    registry->expectFingerprint(serverIdentity().fingerprint, "127.0.0.1", hold.port());
    auto client = shortClient(registry);
    std::vector<QCoro::Task<>> tasks;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 2; ++i) {
        outcomes.push_back(std::make_shared<Outcome>());
        tasks.push_back(runInto(client, heldUrl, outcomes.back()));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hold.connections() == 2 && hold.heldBytes(0) > 0 && hold.heldBytes(1) > 0; },
        10000));

    hold.garble(0);
    const auto ended = [&] {
        return std::all_of(outcomes.begin(), outcomes.end(),
                           [](const auto& o) { return o->ended; });
    };
    // Sent again on connections of their own, which are not held.
    ASSERT_TRUE(QTest::qWaitFor(ended, 10000));
    for (const auto& o : outcomes)
        EXPECT_FALSE(o->failure) << o->failure->message().toStdString();
    EXPECT_EQ(server.requests().size(), 2);
    hold.release();

    // A handshake that fails for the request itself fails it, after one more try.
    HandshakeHold broken(server.port(), 4);
    ASSERT_TRUE(broken.listen());
    const QUrl brokenUrl = peerUrl(ApiRoute::info, "127.0.0.1", broken.port());
    auto alone = std::make_shared<Outcome>();
    tasks.push_back(runInto(client, brokenUrl, alone));
    for (int connection = 0; connection < 2; ++connection) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return broken.connections() > connection && broken.heldBytes(connection) > 0; },
            10000));
        broken.garble(connection);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return alone->ended; }, 10000));
    ASSERT_TRUE(alone->failure);
    EXPECT_EQ(alone->failure->kind(), HttpError::Kind::certificate);
    QTest::qWait(100);
    EXPECT_EQ(broken.connections(), 2);
}
