// The capture route's checks and replies, called directly on a running server, with the
// scheduled capture recorded instead of run.

#undef linux

#include "foundation/devices/favorites_provider.h"
#include "foundation/logging/network_log.h"
#include "foundation/providers/core_providers.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/routes/peer_routes.h"
#include "peer_link/server/server_notifier.h"
#include "support/route_test_tools.h"
#include "support/test_env.h"
#include "support/tls_test_tools.h"

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

constexpr quint16 kPort = 41284;

// What the scheduler was given, copied so that it can be checked after the reply.
struct Scheduled {
    CaptureDto capture;
    FavoriteDevice requester;
    QString remoteIp;
};

// A well-formed request with the monitor and the cursor left open, so a refusal comes from the
// pairing id, the mode or the certificate.
QByteArray captureBody(const QString& pairId, int mode = 0) {
    return QByteArray::fromStdString(
        toJson(CaptureDto{pairId, "cap-1", mode, std::nullopt, std::nullopt}).dump());
}

} // namespace

// Keeps a started server only for its routes and state. The handlers are called directly, which
// lets a test choose the certificate and the remote address freely.
class CaptureRoute : public ::testing::Test {
protected:
    // The overrides come before the server is built from the container. The server is then entered
    // as its own provider, so that whoever reads the provider gets this same instance.
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        // An empty certificate means that none could be made, and the server cannot be started
        // without one.
        if (testIdentity().certificatePem.isEmpty())
            GTEST_SKIP() << "openssl is needed to make test certificates";
        overrideServerBasics(m_container, 1);
        m_container.override<NearbyDevicesAccessProvider>(std::make_shared<PlainNearbyDevices>());
        m_container.override<FavoritesProvider>(std::make_shared<FavoritesNotifier>(m_store));
        // Takes the place of the real scheduler: an accepted capture only adds an entry here and
        // no screenshot is taken.
        m_container.override<CaptureSchedulerProvider>(std::make_shared<CaptureScheduler>(
            [this](CaptureDto capture, FavoriteDevice requester, QString ip) {
                m_scheduled.push_back({capture, requester, ip});
            }));
        m_server = std::make_shared<ServerNotifier>(m_container);
        m_container.override<ServerProvider>(m_server);
        ASSERT_TRUE(runTask(m_server->startServer("Desk", kPort)));

        // Three records for three outcomes: the phone is paired and may capture, the tablet is
        // paired but may not, and the laptop may but has no pairing id. The first of the two flags
        // is the permission to capture.
        store(FavoriteDevice{"phone-record", A, "10.0.0.9", 5000, "Phone", DeviceType::android,
                             QString("Pixel"), QString("their-id"), true, false, std::nullopt,
                             QString("Anna's phone")});
        store(FavoriteDevice{"locked-record", B, "10.0.0.8", 5000, "Tablet", DeviceType::android,
                             std::nullopt, QString("tablet-id"), false, false, std::nullopt,
                             std::nullopt});
        // This enumerator is why the macro is undefined at the top: GCC's GNU dialects predefine
        // "linux" as 1 on that platform, which would replace the name.
        store(FavoriteDevice{"unpaired-record", C, "10.0.0.7", 5000, "Laptop", DeviceType::linux,
                             std::nullopt, std::nullopt, true, false, std::nullopt, std::nullopt});
    }
    // Also runs after a skipped set-up, when no server exists yet.
    void TearDown() override {
        if (m_server)
            runTask(m_server->stopServer());
    }

    // Saves through the provider, so the running server sees the record in the state it reads
    // from.
    void store(const FavoriteDevice& device) {
        runTask(m_container.read<FavoritesProvider>().dispatch(SaveFavoriteAction{device}));
    }

    // With finished set to false the body stays open, as if the sender had more to send.
    RequestPtr request(const QByteArray& path, const QByteArray& body,
                       std::optional<QString> presented, const QString& remote = "127.0.0.1",
                       bool finished = true) {
        return postRequest(path, body, std::move(presented), {remote, {}, finished});
    }
    // "presented" stands for the fingerprint of the client certificate, and an empty one for a
    // caller that showed none.
    HttpReply capture(const QByteArray& body, std::optional<QString> presented,
                      const QString& remote = "127.0.0.1") {
        return runTask(handleCapture(m_server->routes(),
                                     request("/corvane/remote/capture", body, presented, remote)));
    }
    // Gives an empty text when the reply is an object without a message.
    static QString message(const HttpReply& reply) {
        return QString::fromStdString(
            Json::parse(reply.body.toStdString()).value("message", std::string()));
    }
    QStringList logLines() {
        QStringList lines;
        for (const auto& entry : m_container.read<NetworkLogProvider>().state())
            lines << entry.log;
        return lines;
    }

    const QString A = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
    const QString B = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";
    const QString C = "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3";
    ProviderContainer m_container;
    std::shared_ptr<MemoryFavoritesStore> m_store = std::make_shared<MemoryFavoritesStore>();
    std::shared_ptr<ServerNotifier> m_server;
    std::vector<Scheduled> m_scheduled;
};

TEST_F(CaptureRoute, RefusedRequestsScheduleNothing) {
    struct Row {
        const char* name;
        QByteArray body;
        std::optional<QString> presented;
        int status;
        const char* message;
    };
    // Each row passes the checks before the one it is meant for. The laptop shows its own
    // certificate and still gets 401, since it has no pairing. The tablet shows the right one too,
    // so only the missing permission is left to refuse it. 65,537 is one byte over 64 KiB.
    const Row rows[] = {
        {"too large", QByteArray(65'537, ' '), A, 413, "Request body too large"},
        {"not an object", "[]", A, 400, "Request body malformed"},
        {"no capture id", R"({"pairId":"phone-record"})", A, 400, "Request body malformed"},
        {"unknown pairing id", captureBody("nobody"), A, 401, "Unpaired devices"},
        // The requester's own id for this desktop is not the id of the record kept here.
        {"the peer's own id", captureBody("their-id"), A, 401, "Unpaired devices"},
        {"stored but never paired", captureBody("unpaired-record"), C, 401, "Unpaired devices"},
        {"another device's certificate", captureBody("phone-record"), B, 403,
         "The client certificate does not belong to the named device"},
        {"no certificate", captureBody("phone-record"), std::nullopt, 403,
         "The client certificate does not belong to the named device"},
        {"capture switched off, window asked", captureBody("locked-record", 1), B, 403,
         "No permission to capture"},
    };
    // Nine requests from one address stay under the limit of twenty that the last test reaches.
    for (const auto& row : rows) {
        const HttpReply reply = capture(row.body, row.presented);
        EXPECT_EQ(reply.status, row.status) << row.name;
        EXPECT_EQ(message(reply), row.message) << row.name;
    }
    EXPECT_TRUE(m_scheduled.empty());
    // Every request is logged as received, but none of them may add an "Allowed" line.
    for (const auto& line : logLines())
        EXPECT_EQ(line, "[TCP] Received /CAPTURE from 127.0.0.1");
}

TEST_F(CaptureRoute, AnAcceptedCaptureIsScheduledWithTheRecordAndTheAddress) {
    const HttpReply reply = capture(captureBody("phone-record", 1), A.toUpper(), "10.1.2.3");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(message(reply), "OK");
    ASSERT_EQ(m_scheduled.size(), 1u);
    EXPECT_EQ(m_scheduled[0].capture,
              (CaptureDto{"phone-record", "cap-1", 1, std::nullopt, std::nullopt}));
    // The stored record comes along whole, including the pairing id the phone expects when the
    // screenshot is sent back.
    EXPECT_EQ(m_scheduled[0].requester.pairId, "their-id");
    EXPECT_EQ(m_scheduled[0].remoteIp, "10.1.2.3");
    // The record's own alias, not the one the user gave it.
    EXPECT_EQ(logLines(), (QStringList{"[TCP] Received /CAPTURE from 10.1.2.3",
                                       "[TCP] Allowed capture from Phone, 10.1.2.3"}));
}

TEST_F(CaptureRoute, AReceiveSessionBlocksCapturesBeforeTheBodyIsRead) {
    // Puts a running session straight into the server's state. Its sender is the tablet, not the
    // phone that asks for the capture.
    m_server->routes().context().update([&](ServerState state) {
        ReceiveSessionState session;
        session.sessionId = "s";
        session.status = SessionStatus::sending;
        session.sender.fingerprint = B;
        state.session = session;
        return state;
    });
    // The body never ends: a handler that waited for it would not be ready.
    auto task = handleCapture(
        m_server->routes(),
        request("/corvane/remote/capture", captureBody("phone-record"), A, "127.0.0.1", false));
    // Checked before any event loop has run, so the refusal must have been made without waiting.
    ASSERT_TRUE(task.isReady());
    const HttpReply reply = runTask(std::move(task));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(message(reply), "Blocked by another session");
    EXPECT_TRUE(m_scheduled.empty());
}

TEST_F(CaptureRoute, CapturesAndPreUploadsShareOneLimitPerAddress) {
    // The first twenty pass and the 21st gets 429.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(capture(captureBody("phone-record"), A).status, 200) << i;
    const HttpReply refused = capture(captureBody("phone-record"), A);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(message(refused), "Too many requests");
    // No pre-upload was sent before this one, so it can only be the captures that used up the
    // allowance.
    const HttpReply preUpload = runTask(m_server->routes().receiveSessions().handlePreUpload(
        request("/corvane/remote/pre-upload", "{}", A)));
    EXPECT_EQ(preUpload.status, 429);
    // Another address has its own bucket.
    EXPECT_EQ(capture(captureBody("phone-record"), A, "127.0.0.2").status, 200);
    // Twenty from the first address and one from the second; the refused requests scheduled
    // nothing.
    EXPECT_EQ(m_scheduled.size(), 21u);
}
