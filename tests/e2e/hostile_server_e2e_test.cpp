// A whole instance under attack from a hostile device on its network, inside network
// namespaces of the test's own: a flood of handshakes, requests whose bodies trickle, pipelined
// requests whose replies are never read, bodies in records of a byte. Beside each attack a
// paired peer (its certificate is a paired record's) asks for the instance's info on a new
// connection a few times a second: every request is served within 2 s, the instance's resident
// size stays under twice its idle figure, and the instance is alive at the end.

#include "foundation/ids/uuid.h"
#include "foundation/models/device.h"
#include "peer_link/server/connection_limits.h"
#include "support/e2e_instances.h"
#include "support/hostile_server_tools.h"
#include "support/test_env.h"
#include "support/tls_test_tools.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

using namespace gp;
using namespace gp::test;
using namespace std::chrono_literals;

namespace {

constexpr quint16 kPort = 41283;

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers every record read (two system calls through their interceptors) costs
// the server several times more: with half the connections, each still takes all the records
// a turn of the server's loop allows it, and a read of a whole body in records of a byte (the
// fault) still holds the loop for seconds.
constexpr int kByteRecordsPerSource = 16;
// AddressSanitizer holds freed blocks back in a quarantine (256 MiB by default) before their
// memory is used again, so under an attack's churn the resident size grows by the quarantine's
// size whatever the server keeps. The instance gets a small one, and its memory bound that much
// on top of twice the idle figure: a server that keeps what it should free still exceeds it.
constexpr long kQuarantineMiB = 16;
#else
constexpr int kByteRecordsPerSource = 32;
constexpr long kQuarantineMiB = 0;
#endif
const QString kVictim = QStringLiteral("10.201.48.1");
const QString kPeer = QStringLiteral("10.201.48.2");
// The attacker's own addresses, beside the peer's on its side of the pair.
QList<QHostAddress> attackerAddresses(int count) {
    QList<QHostAddress> out;
    for (int i = 0; i < count; ++i)
        out << QHostAddress(QStringLiteral("10.201.48.%1").arg(10 + i));
    return out;
}

struct Case {
    const char* name;
    Attack::Kind kind;
    int sources;
    int perSource;
};

class HostileServerEndToEnd : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (testClientIdentity().certificatePem.isEmpty())
            GTEST_SKIP() << "openssl is needed to make the peer's certificate";
        m_net = std::make_unique<NamespacePair>(kVictim, kPeer);
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        for (const QHostAddress& address : attackerAddresses(GetParam().sources)) {
            const auto added = runTool(
                "ip", {"-n", m_net->b(), "addr", "add", address.toString() + "/24", "dev", "gp-b"});
            ASSERT_TRUE(added.ok()) << added.output.toStdString();
        }
        if (kQuarantineMiB > 0) {
            const QByteArray options = qgetenv("ASAN_OPTIONS");
            m_asanOptions = options;
            qputenv("ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") +
                                        "quarantine_size_mb=" + QByteArray::number(kQuarantineMiB));
        }
        m_victim = std::make_unique<Instance>("victim", m_net->a());
        // A first start makes the identity; then the peer's paired record goes in.
        ASSERT_TRUE(m_victim->start({})) << "the instance did not start";
        m_victim->stop();
        FavoriteDevice peer;
        peer.id = newRandomId();
        peer.fingerprint = testClientIdentity().fingerprint;
        peer.ip = kPeer;
        peer.port = kPort;
        peer.alias = QStringLiteral("Paired peer");
        peer.deviceType = DeviceType::mac;
        peer.deviceModel = QStringLiteral("macOS");
        peer.pairId = newRandomId();
        QJsonObject preferences = m_victim->preferences();
        preferences.insert("devices", QJsonArray{toJsonText(peer)});
        ASSERT_TRUE(m_victim->writePreferences(preferences));
        ASSERT_TRUE(m_victim->start({})) << "the instance did not start again";
    }

    void TearDown() override {
        if (m_asanOptions)
            qputenv("ASAN_OPTIONS", *m_asanOptions);
        m_attack.reset();
        if (m_victim)
            m_victim->stop();
        if (HasFailure() && m_victim)
            std::cout << m_victim->log().right(20000).toStdString() << std::endl;
    }

    // One request of the paired peer, from its own address in B.
    PeerAnswer ask() {
        const QByteArray request =
            "GET /corvane/remote/info?deviceId=" + testClientIdentity().fingerprint.toUtf8() +
            " HTTP/1.1\r\nhost: " + kVictim.toUtf8() + "\r\n\r\n";
        InNamespace inB(m_net->b());
        return peerRequest(QHostAddress(kVictim), kPort, testClientIdentity().certificate,
                           testClientIdentity().privateKey, request, 2s, QHostAddress(kPeer));
    }

    qint64 pid() const { return m_victim->process()->processId(); }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<Instance> m_victim;
    std::unique_ptr<Attack> m_attack;
    // The test's own sanitizer options, while the instance's are set.
    std::optional<QByteArray> m_asanOptions;
};

TEST_P(HostileServerEndToEnd, APairedPeerIsServedWhileTheAttackRuns) {
    const Case& c = GetParam();
    // The idle figure, after the peer's first requests.
    for (int i = 0; i < 3; ++i) {
        const auto answer = ask();
        ASSERT_EQ(answer.status, 200) << "before the attack: " << answer.error.toStdString();
    }
    QTest::qWait(500);
    const auto idle = processFigures(pid());
    ASSERT_TRUE(idle);

    AttackOptions options;
    options.target = QHostAddress(kVictim);
    options.port = kPort;
    options.sources = attackerAddresses(c.sources);
    options.perSource = c.perSource;
    // A bound only: the attack stops once the peer's requests are done.
    options.duration = 20s;
    {
        InNamespace inB(m_net->b());
        m_attack = std::make_unique<Attack>(c.kind, options);
    }
    // The attack takes hold first: every connection of it has had its hello answered once. On a
    // busy machine (or under the sanitizers) the server's first flights for a whole pool take
    // longer than on an idle one; a server that never answers them all is measured after 8 s.
    // (At most the server's table full: beyond it, newcomers take the places of connections
    // still in their handshake.)
    const long pool =
        std::min<long>(long(c.sources) * c.perSource, ConnectionLimits{}.maxConnections);
    long peakKiB = idle->residentKiB;
    const auto notePeak = [&] {
        if (const auto now = processFigures(pid()))
            peakKiB = std::max(peakKiB, now->residentKiB);
    };
    QElapsedTimer holding;
    holding.start();
    QTest::qWait(1500);
    while (holding.elapsed() < 8000 && m_attack->handshakesAnswered() < pool) {
        notePeak();
        QTest::qWait(100);
    }
    const qint64 heldAfter = holding.elapsed();
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<qint64> took;
    int unserved = 0;
    // At least five requests, and for at least 5 s.
    while ((elapsed.elapsed() < 5000 || took.size() + std::size_t(unserved) < 5) &&
           elapsed.elapsed() < 12000) {
        const auto answer = ask();
        if (answer.status != 200) {
            ++unserved;
            std::cout << "not served: " << answer.status << " " << answer.error.toStdString()
                      << std::endl;
        } else {
            took.push_back(answer.took.count());
        }
        notePeak();
        QTest::qWait(200);
    }
    const auto during = processFigures(pid());
    const long opened = m_attack->connectionsOpened(), sent = m_attack->bytesSent();
    m_attack.reset();
    std::sort(took.begin(), took.end());
    std::cout << c.name << ": peer requests served " << took.size() << ", not within 2 s "
              << unserved << ", slowest " << (took.empty() ? -1 : took.back())
              << " ms; resident idle " << idle->residentKiB << " KiB, peak " << peakKiB
              << " KiB; CPU during the attack " << (during ? during->cpuMs - idle->cpuMs : -1)
              << " ms; the attack opened " << opened << " connections and sent " << sent
              << " bytes; it took hold in " << heldAfter << " ms" << std::endl;
    EXPECT_EQ(unserved, 0) << "requests of the paired peer not served within 2 s";
    EXPECT_GE(took.size(), 5u);
    EXPECT_LT(peakKiB, 2 * idle->residentKiB + kQuarantineMiB * 1024)
        << "idle " << idle->residentKiB << " KiB";

    ASSERT_EQ(m_victim->process()->state(), QProcess::Running) << "the instance died";
    const auto after = ask();
    EXPECT_EQ(after.status, 200) << "the instance no longer serves: " << after.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileServerEndToEnd,
    ::testing::Values(
        // More addresses than the table's places divided by the per-address bound.
        Case{"handshake flood", Attack::Kind::HandshakeFlood, 16, 32},
        Case{"slow bodies", Attack::Kind::SlowBodies, 9, 32},
        Case{"unread replies", Attack::Kind::UnreadReplies, 8, 32},
        Case{"byte records", Attack::Kind::ByteRecords, 2, kByteRecordsPerSource}),
    [](const ::testing::TestParamInfo<Case>& test) {
        std::string name = test.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
