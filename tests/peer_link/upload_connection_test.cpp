// Upload bodies over a connection of their own, against a local TLS server on 127.0.0.1: the
// same request on the wire, the same pinning, time-outs and failures as the upload client.

#include "peer_link/client/http_clients.h"
#include "peer_link/client/peer_url.h"
#include "peer_link/client/upload_connection.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <QBuffer>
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

TlsIdentity tlsIdentity() {
    return TlsIdentity::fromPem(clientIdentity().certificatePem, clientIdentity().privateKeyPem);
}

// Large enough to go over a connection of its own.
QByteArray largeBody() {
    QByteArray body(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 13 / 5);
    return body;
}

std::optional<HttpError> failureOf(QCoro::Task<HttpResponse> task) {
    try {
        test::runTask(std::move(task));
    } catch (const HttpError& e) {
        return e;
    }
    return std::nullopt;
}

TlsTestServer::Reply silent(const TlsTestServer::Request&) {
    TlsTestServer::Reply reply;
    reply.silent = true;
    return reply;
}

class UploadConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(server.listen());
        registry = std::make_shared<FingerprintRegistry>();
        client = buildHttpClients(tlsIdentity(), registry).uploadClient;
        body = largeBody();
        buffer.setBuffer(&body);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    }

    PostRequest upload() {
        PostRequest request;
        request.data = QPointer<QIODevice>(&buffer);
        request.headers = {{"Content-Length", QByteArray::number(body.size())},
                           {"Content-Type", "image/png"}};
        return request;
    }
    QCoro::Task<HttpResponse> post(std::shared_ptr<HttpClient> with, PostRequest request,
                                   quint16 port) {
        request.queryParameters = {{"sessionId", "s 1"}, {"token", "t"}};
        return postUploadBody(std::move(with), peerUrl(ApiRoute::upload, "127.0.0.1", port),
                              std::move(request));
    }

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
        const quint16 port = peer.port();
        c.arrange(peer);
        ASSERT_TRUE(buffer.seek(0));
        PostRequest request = upload();
        auto token = std::make_shared<CancelToken>();
        request.cancelToken = token;
        if (c.kind == HttpError::Kind::canceled)
            QObject::connect(&peer, &TlsTestServer::requestReceived, token.get(), [token] {
                QTimer::singleShot(0, token.get(), [token] { token->cancel(); });
            });
        const auto with = c.shortReceive
                              ? createHttpClient(2s, tlsIdentity(), registry, 300ms, 2s, 15s, false)
                              : client;
        const auto error = failureOf(post(with, std::move(request), port));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->message().toStdString();
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->body(), c.body);
        if (c.kind == HttpError::Kind::certificate) {
            EXPECT_TRUE(peer.requests().isEmpty()) << "no byte of the request was sent";
        }
    }
}
