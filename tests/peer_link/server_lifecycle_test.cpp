// Start, readiness, stop and the info route of the real server on loopback.

#include "foundation/device_info/this_device.h"
#include "foundation/logging/logger.h"
#include "foundation/logging/network_log.h"
#include "foundation/providers/core_providers.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/server/mdns_control.h"
#include "peer_link/server/own_device.h"
#include "peer_link/server/server_notifier.h"
#include "support/route_test_tools.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"
#include "support/tls_test_tools.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

// Runs the real ServerNotifier on loopback and checks what its starts and stops do to state, log
// lines and the port. The fixture puts fakes into a provider container, gives the server a manual
// clock and collects the server's log lines, so tests can compare whole sequences. Requests come
// in through a raw TLS client or curl, and the nearby fake records the probes that announcements
// cause. Most tests use the same fixed port, so each server must be stopped before the next test
// starts one. A successful start also spends one rate-limit token on its own readiness probe,
// which the limit tests count in.
struct ProbeCall {
    QString ip;
    int port;
    std::optional<QString> fingerprint;
};

// Answers a probe at once with a made-up Android device and keeps the call, so a test sees whom
// the server would have contacted without any connection being made.
class FakeNearby : public PlainNearbyDevices {
public:
    QCoro::Task<std::optional<Device>> requestDevice(QString ip, int port,
                                                     std::optional<QString> fingerprint) override {
        probes.push_back({ip, port, fingerprint});
        co_return Device{ip,          port,         fingerprint.value_or("fp"),
                         "Peer",      std::nullopt, DeviceType::android,
                         std::nullopt};
    }
    std::vector<ProbeCall> probes;
};

Json bodyJson(const RawReply& reply) {
    return Json::parse(reply.body.toStdString());
}
} // namespace

// The test body is skipped when SetUp skips, but TearDown still runs.
class ServerLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        if (testIdentity().certificatePem.isEmpty())
            GTEST_SKIP() << "openssl is needed to make a test certificate";
        overrideServerBasics(m_container, 2);
        m_nearby = std::make_shared<FakeNearby>();
        // The fakes go into the container before any test starts the server.
        m_container.override<NearbyDevicesAccessProvider>(m_nearby);
        m_server = std::make_shared<ServerNotifier>(m_container, m_clock);
        // A loaded machine may take longer than the product's 500 ms for one probe's answer.
        m_server->setReadinessProbeTimeout(std::chrono::seconds(10));
        // Providers that follow the server, such as the own device, then see the very instance the
        // tests start and stop.
        m_container.override<ServerProvider>(m_server);
        // Only the logger named Server is kept; lines from other loggers would break the exact
        // list comparisons.
        m_previousSink = logging::setRecordSink([this](const LogRecord& record) {
            if (record.loggerName == "Server")
                m_lines << record.message;
        });
    }
    // The checks are needed because a skipped SetUp leaves the server null and the sink unset.
    // Tests that already stopped the server are fine, as a second stop is allowed.
    void TearDown() override {
        if (m_server)
            runTask(m_server->stopServer());
        if (m_previousSink)
            logging::setRecordSink(m_previousSink);
    }

    // Opens a new connection for each call. An empty result means that no connection or no reply
    // came, which the tests also use to show that the listener is closed.
    std::optional<RawReply> get(const QByteArray& target, quint16 port = 41283) {
        TlsTestClient client(port);
        if (!client.connect())
            return std::nullopt;
        client.send(httpRequest("GET", target));
        return client.readReply();
    }

    ProviderContainer m_container;
    // Time moves only when a test advances it, so rate-limit tokens do not come back during a slow
    // run.
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeNearby> m_nearby;
    std::shared_ptr<ServerNotifier> m_server;
    logging::RecordSink m_previousSink;
    QStringList m_lines;
};

TEST_F(ServerLifecycle, PortsOutOfRangeStartOnTheDefaultPort) {
    // One value below and one above the valid range; both end on 41283. The second round also
    // shows that the port can be bound again after a stop.
    for (int port : {0, 70000}) {
        m_lines.clear();
        const auto state = runTask(m_server->startServer("  Desk  ", port));
        ASSERT_TRUE(state) << port;
        EXPECT_EQ(state->port, 41283);
        EXPECT_EQ(state->alias, "Desk");
        EXPECT_EQ(m_server->state(), state);
        EXPECT_EQ(m_lines,
                  (QStringList{"Starting server...", "Server started. (Port: 41283, HTTPS only)"}));
        EXPECT_EQ(state->httpServer->serverAddress(), QHostAddress(QHostAddress::AnyIPv4));

        m_lines.clear();
        // A start while running returns nothing and leaves the server as it is; the port 5000 is
        // not used.
        EXPECT_FALSE(runTask(m_server->startServer("Other", 5000)));
        EXPECT_EQ(m_lines, QStringList{"Server already running."});

        m_lines.clear();
        runTask(m_server->stopServer());
        EXPECT_FALSE(m_server->state());
        EXPECT_EQ(m_lines, (QStringList{"Stopping server...", "Server stopped."}));
        EXPECT_FALSE(get("/corvane/remote/info")) << "the listener is closed";
    }
    m_lines.clear();
    // Stopping a stopped server logs the same two lines and does not fail.
    runTask(m_server->stopServer());
    EXPECT_EQ(m_lines, (QStringList{"Stopping server...", "Server stopped."})) << "already stopped";
}

TEST_F(ServerLifecycle, APortInUseFailsTheStart) {
    QTcpServer squatter;
    // Port 0 lets the system choose a free port, which the server is then told to use.
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, 0));
    EXPECT_THROW(runTask(m_server->startServer("Desk", squatter.serverPort())), AppError);
    EXPECT_FALSE(m_server->state());
}

TEST_F(ServerLifecycle, ReadinessCountsAgainstLoopbackAndGivesUpAfterTwentyAttempts) {
    const auto state = runTask(m_server->restartServer("Desk", 0));
    ASSERT_TRUE(state);
    EXPECT_EQ(m_server->routes().infoLimiter().buckets().value("127.0.0.1").tokens, 59)
        << "the readiness probe took one token";
    runTask(m_server->stopServer());

    // Empties the bucket for loopback. It survives the stop, and the clock stands still, so the
    // next start finds no token for its probes.
    while (m_server->routes().infoLimiter().allow("127.0.0.1")) {
    }
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        runTask(m_server->startServer("Desk", 0));
        ADD_FAILURE() << "the start should fail";
    } catch (const ServerNotReadyError& e) {
        // The probe asks with the server's own fingerprint, which normally gets a 412. Seeing 429
        // shows that the limit is applied before that check.
        EXPECT_EQ(e.message(),
                  "HTTPS server did not become ready: Unexpected HTTPS readiness response: 429");
        EXPECT_EQ(e.url().toString(), "https://127.0.0.1:41283/corvane/remote/info?deviceId=" +
                                          testIdentity().fingerprint);
    }
    // Twenty attempts have 19 pauses between them: 19 times 50 ms is 950 ms.
    EXPECT_GE(elapsed.elapsed(), 950) << "19 waits of 50 ms";
    EXPECT_FALSE(m_server->state());
    // Binding the same port is the proof that the failed start let go of it.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::AnyIPv4, 41283)) << "the failed listener was closed";
}

TEST_F(ServerLifecycle, ReadinessProbesThatTimeOutEndCleanlyAndSayWhy) {
    // Each probe's client is dropped right after its time-out, twenty times over.
    QTcpServer mute; // accepts and never makes the handshake
    // The TCP connection succeeds, so the probe hangs in the TLS handshake and reports a connect
    // time-out. The other server finishes the handshake and withholds the reply, which gives a
    // receive time-out.
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    TlsTestServer silent(testIdentity());
    ASSERT_TRUE(silent.listen());
    silent.setHandler([](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    // The silent one gets the product's 500 ms, in which a loaded machine makes the handshake.
    const std::tuple<quint16, std::chrono::milliseconds, QString> cases[] = {
        {mute.serverPort(), std::chrono::milliseconds(20), "Connecting timed out after 20 ms"},
        {silent.port(), std::chrono::milliseconds(500), "Receiving timed out after 500 ms"},
    };
    for (const auto& [port, probeTimeout, why] : cases) {
        try {
            // The check is called directly with a port, so the fixture's own server is never
            // started here. The silent case takes at least 10 seconds: 20 attempts of 500 ms.
            runTask(serverReadinessCheck(testIdentity().fingerprint, port, probeTimeout));
            ADD_FAILURE() << "the check should fail";
        } catch (const ServerNotReadyError& e) {
            EXPECT_EQ(e.message(), "HTTPS server did not become ready: " + why);
        }
    }
    // All twenty attempts got past the handshake and delivered their request.
    EXPECT_EQ(silent.requests().size(), 20);
}

TEST_F(ServerLifecycle, InfoRouteReplies) {
    ASSERT_TRUE(runTask(m_server->startServer("Desk", 0)));
    const QByteArray own = "/corvane/remote/info?deviceId=" + testIdentity().fingerprint.toUtf8();

    const auto self = get(own);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->status, 412);
    EXPECT_EQ(self->body, R"({"message":"Self-discovered"})");

    const auto other = get("/corvane/remote/info?deviceId=abc");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    EXPECT_EQ(other->headers.value("content-type"), "application/json");
    // The body is compared as text, so the order of the keys is fixed too.
    EXPECT_EQ(other->body,
              R"({"alias":"Desk","deviceModel":"macOS","deviceType":"mac","fingerprint":")" +
                  testIdentity().fingerprint.toUtf8() +
                  R"(","port":41283,"version":"G10","monitorCount":2})");

    // Turning discovery off hides the device from others only. The readiness probe sends the same
    // request as the own one below, so that one must keep its 412.
    m_nearby->setDiscoverable(false);
    EXPECT_EQ(get("/corvane/remote/info?deviceId=abc")->body, R"({"message":"Not available"})");
    EXPECT_EQ(get(own)->status, 412) << "the own probe works while discovery is off";
    m_nearby->setDiscoverable(true);
}

TEST_F(ServerLifecycle, AnnounceLogsAndProbesTheCaller) {
    ASSERT_TRUE(runTask(m_server->startServer("Desk", 0)));
    auto& log = m_container.read<NetworkLogProvider>();

    // A bare announce counts without a value. The bad port is logged as invalid and leads to no
    // probe, yet the caller still gets a 200.
    ASSERT_EQ(get("/corvane/remote/info?announce&port=abc")->status, 200);
    ASSERT_TRUE(get("/corvane/remote/info?announce=1&deviceId=PEER"));
    // Registered in lower case, while the request below sends PEER: it is recognised as known only
    // because the id is lowered first.
    m_nearby->registerNearbyDevice(
        Device{"127.0.0.1", 53317, "peer", "Known", std::nullopt, DeviceType::ios, std::nullopt});
    ASSERT_TRUE(get("/corvane/remote/info?announce&port=53317&deviceId=PEER"));
    QCoreApplication::processEvents(); // the last follow-up runs after its reply

    QStringList lines;
    for (const auto& entry : log.state())
        lines << entry.log;
    EXPECT_EQ(lines, (QStringList{"[TCP] Received /INFO from 127.0.0.1:invalid",
                                  "[TCP] Received /INFO from 127.0.0.1:41283",
                                  "[TCP] Received /INFO from 127.0.0.1:53317"}));
    ASSERT_EQ(m_nearby->probes.size(), 1u) << "no probe for an invalid port or a known device";
    EXPECT_EQ(m_nearby->probes[0].port, 41283) << "without a port the own port is probed";
    EXPECT_EQ(m_nearby->probes[0].fingerprint, "peer") << "a fingerprint enters in lower case";
}

TEST_F(ServerLifecycle, InfoIsRateLimitedPerAddress) {
    ASSERT_TRUE(runTask(m_server->startServer("Desk", 0)));
    TlsTestClient client(41283);
    ASSERT_TRUE(client.connect());
    int passed = 0;
    std::optional<RawReply> last;
    // All 60 requests use one connection. The probe left 59 tokens, so the first 59 pass and the
    // last gets the 429.
    for (int i = 0; i < 60; ++i) {
        client.send(httpRequest("GET", "/corvane/remote/info?deviceId=x"));
        last = client.readReply();
        ASSERT_TRUE(last);
        passed += last->status == 200 ? 1 : 0;
    }
    EXPECT_EQ(passed, 59) << "the readiness probe took the first token";
    EXPECT_EQ(last->status, 429);
    EXPECT_EQ(bodyJson(*last)["message"], "Too many requests");
    // One second on the manual clock brings back at least one token, without a real wait.
    m_clock->advance(std::chrono::seconds(1));
    client.send(httpRequest("GET", "/corvane/remote/info?deviceId=x"));
    EXPECT_EQ(client.readReply()->status, 200);
}

TEST_F(ServerLifecycle, CurlSeesTheRepliesAPeerSees) {
    ASSERT_TRUE(runTask(m_server->startServer("Desk", 0)));
    const QString base = "https://127.0.0.1:41283/corvane/remote/";
    EXPECT_TRUE(curl({base + "info?deviceId=x"}).startsWith(R"({"alias":"Desk",)"));
    // The curl helper's output ends with the status on a line of its own, after the body.
    EXPECT_EQ(curl({base + "info?deviceId=" + testIdentity().fingerprint}),
              "{\"message\":\"Self-discovered\"}\n412");
    // A known path with the wrong method is answered with 404, like an unknown route.
    EXPECT_EQ(curl({"-X", "POST", base + "info"}), "Route not found\n404");
    EXPECT_EQ(curl({"-X", "GET", base + "pair"}), "Route not found\n404");
    const QString head = curl({"-I", base + "info?deviceId=x"});
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK")) << head.toStdString();
    EXPECT_TRUE(head.contains("content-type: application/json"));
}

TEST_F(ServerLifecycle, OwnDeviceFollowsTheServer) {
    auto& own = m_container.read<OwnDeviceProvider>();
    const QString fingerprint = testIdentity().fingerprint;
    // Without a running server the port is -1 and the alias a dash, while the fingerprint and
    // device details are already filled in.
    EXPECT_EQ(own.state(), (Device{"-", -1, fingerprint, "-", "macOS", DeviceType::mac, 2}))
        << "stopped, and no address but loopback in this namespace";
    ASSERT_TRUE(runTask(m_server->startServer("Desk", 0)));
    EXPECT_EQ(own.state(), (Device{"-", 41283, fingerprint, "Desk", "macOS", DeviceType::mac, 2}));
    runTask(m_server->stopServer());
    EXPECT_EQ(own.state().port, -1);

    // Of several addresses the first in the list becomes the device's own.
    const QList<QString> addresses{"192.168.1.20", "10.0.0.5"};
    EXPECT_EQ(
        buildOwnDevice(addresses, std::nullopt, DeviceInfo{DeviceType::linux, "macOS", {}}, "f").ip,
        "192.168.1.20");
}

// The alias is trimmed before it is tested for being empty, so three spaces count as none. The
// second check makes sure that the fallback is not blank itself.
TEST_F(ServerLifecycle, ABlankAliasTakesTheComputerName) {
    const auto state = runTask(m_server->startServer("   ", 0));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->alias, runTask(defaultDeviceAlias()));
    EXPECT_FALSE(state->alias.trimmed().isEmpty());
}

namespace {
// Records each call among the server's own log lines.
class RecordingMdns final : public MdnsControl {
public:
    explicit RecordingMdns(QStringList& lines) : m_lines(lines) {}
    QCoro::Task<> startAdvertising(int port) override {
        m_lines << QStringLiteral("mDNS advertise %1").arg(port);
        // Nothing is awaited, but the co_return is what makes the function a coroutine.
        co_return;
    }
    QCoro::Task<> stopAdvertising() override {
        m_lines << "mDNS stop advertising";
        co_return;
    }
    QCoro::Task<> startBrowsing() override {
        m_lines << "mDNS browse";
        co_return;
    }
    QCoro::Task<> stopBrowsing() override {
        m_lines << "mDNS stop browsing";
        co_return;
    }

private:
    // A reference to the fixture's list, which must outlive this object.
    QStringList& m_lines;
};
} // namespace

TEST_F(ServerLifecycle, TheStartAdvertisesAndBrowsesOnceServingAndTheStopEndsBothFirst) {
    m_container.override<MdnsControlProvider>(std::make_shared<RecordingMdns>(m_lines));
    ASSERT_TRUE(runTask(m_server->startServer("Desk", 41283)));
    // Advertising begins only after the server is up, so a peer that finds it can connect at once.
    EXPECT_EQ(m_lines,
              (QStringList{"Starting server...", "Server started. (Port: 41283, HTTPS only)",
                           "mDNS advertise 41283", "mDNS browse"}));
    m_lines.clear();
    runTask(m_server->stopServer());
    // Both mDNS parts end before the server reports itself stopped, so it is no longer announced
    // by then.
    EXPECT_EQ(m_lines, (QStringList{"Stopping server...", "mDNS stop advertising",
                                    "mDNS stop browsing", "Server stopped."}));
}
