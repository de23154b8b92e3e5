// The HTTPS clients and the certificate pinning against a local TLS server on 127.0.0.1.

#include "peer_link/client/http_clients.h"
#include "peer_link/client/peer_url.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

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
