// A whole instance under attack from a hostile device on its network, inside network
// namespaces of the test's own: a flood of handshakes, requests whose bodies trickle, pipelined
// requests whose replies are never read, bodies in records of a byte. Beside each attack a
// paired peer (its certificate is a paired record's) asks for the instance's info on a new
// connection a few times a second: every request is served within 2 s, the instance's resident
// size stays under twice its idle figure, and the instance is alive at the end.

#include "foundation/ids/uuid.h"
#include "foundation/models/device.h"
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

using namespace gp;
using namespace gp::test;
using namespace std::chrono_literals;

namespace {

constexpr quint16 kPort = 41283;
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
            const auto added = runTool("ip", {"-n", m_net->b(), "addr", "add",
                                              address.toString() + "/24", "dev", "gp-b"});
            ASSERT_TRUE(added.ok()) << added.output.toStdString();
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
        m_attack.reset();
        if (m_victim)
            m_victim->stop();
        if (HasFailure() && m_victim)
            std::cout << m_victim->log().right(20000).toStdString() << std::endl;
    }

    // One request of the paired peer, from its own address in B.
    PeerAnswer ask() {
        const QByteArray request = "GET /corvane/remote/info?deviceId=" +
                                   testClientIdentity().fingerprint.toUtf8() +
                                   " HTTP/1.1\r\nhost: " + kVictim.toUtf8() + "\r\n\r\n";
        InNamespace inB(m_net->b());
        return peerRequest(QHostAddress(kVictim), kPort, testClientIdentity().certificate,
                           testClientIdentity().privateKey, request, 2s, QHostAddress(kPeer));
    }

    qint64 pid() const { return m_victim->process()->processId(); }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<Instance> m_victim;
    std::unique_ptr<Attack> m_attack;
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
    options.duration = 8s;
    {
        InNamespace inB(m_net->b());
        m_attack = std::make_unique<Attack>(c.kind, options);
    }
    // The attack takes hold first.
    QTest::qWait(1500);
    QElapsedTimer elapsed;
    elapsed.start();
    long peakKiB = idle->residentKiB;
    std::vector<qint64> took;
    int unserved = 0;
    while (elapsed.elapsed() < 5000) {
        const auto answer = ask();
        if (answer.status != 200) {
            ++unserved;
            std::cout << "not served: " << answer.status << " " << answer.error.toStdString()
                      << std::endl;
        } else {
            took.push_back(answer.took.count());
        }
        if (const auto now = processFigures(pid()))
            peakKiB = std::max(peakKiB, now->residentKiB);
        QTest::qWait(200);
    }
    const auto during = processFigures(pid());
    const long opened = m_attack->connectionsOpened(), sent = m_attack->bytesSent();
    m_attack.reset();
    std::sort(took.begin(), took.end());
    std::cout << c.name << ": peer requests served " << took.size()
              << ", not within 2 s " << unserved << ", slowest "
              << (took.empty() ? -1 : took.back()) << " ms; resident idle " << idle->residentKiB
              << " KiB, peak " << peakKiB << " KiB; CPU during the attack "
              << (during ? during->cpuMs - idle->cpuMs : -1) << " ms; the attack opened "
              << opened << " connections and sent " << sent << " bytes" << std::endl;
    EXPECT_EQ(unserved, 0) << "requests of the paired peer not served within 2 s";
    EXPECT_GE(took.size(), 5u);
    EXPECT_LT(peakKiB, 2 * idle->residentKiB) << "idle " << idle->residentKiB << " KiB";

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
        Case{"byte records", Attack::Kind::ByteRecords, 2, 32}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
