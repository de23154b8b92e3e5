// A hostile device on the same network as a whole instance, seen from the instance's side as a
// client: it names itself in datagrams and then answers the instance's hellos with an endless
// body, with answers trickled a byte at a time, or floods datagrams naming closed ports. Beside
// each attack a peer keeps asking the instance for its info. Every attack is bounded in count
// and time; each case asserts that the peer was served within 2 s throughout, that the
// instance's resident size stayed under twice its idle figure, and that the instance lived.

#include "peer_link/client/http_client.h"
#include "peer_link/client/peer_url.h"
#include "support/e2e_instances.h"
#include "support/hostile_peer_tools.h"
#include "support/test_identity.h"
#include "support/tls_test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

using namespace gp;
using namespace gp::test;
using namespace std::chrono_literals;

namespace {

const QString kAddressA = QStringLiteral("10.201.48.1");
const QString kAddressB = QStringLiteral("10.201.48.2");
constexpr quint16 kInstancePort = 41283; // its server and its multicast listener

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int openDescriptors(qint64 pid) {
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot |
                                                                        QDir::System)
                   .size());
}

// Datagrams from one address of the attacker's namespace to the instance's listener.
class DatagramSender {
public:
    explicit DatagramSender(const QString& from) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(from.toLatin1().constData());
        m_ready = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~DatagramSender() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isReady() const { return m_ready; }
    bool send(const QByteArray& payload) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kInstancePort);
        to.sin_addr.s_addr = inet_addr(kAddressB.toLatin1().constData());
        return ::sendto(m_fd, payload.constData(), size_t(payload.size()), 0,
                        reinterpret_cast<sockaddr*>(&to), sizeof to) == payload.size();
    }

private:
    int m_fd = -1;
    bool m_ready = false;
};

// A peer that asks the instance for its info every 600 ms and keeps the worst wait. The info
// route takes 60 requests a minute from one address (one a second after a burst of 60), so this
// pace never meets the limit within any case's length.
class PeerRequests {
public:
    PeerRequests() {
        const TlsIdentity identity =
            TlsIdentity::fromPem(m_identity.certificatePem, m_identity.privateKeyPem);
        m_client = createHttpClient(5s, identity, std::make_shared<FingerprintRegistry>(), 5s, 5s);
    }
    void start() { m_task = run(); }
    void stop() { m_stopped = true; }
    bool stopped() const { return m_done; }
    int served() const { return m_served; }
    QStringList failures() const { return m_failures; }
    qint64 worstMs() const { return m_worst; }
    void resetWorst() { m_worst = 0; }

private:
    QCoro::Task<> run() {
        const QUrl url = peerUrl(ApiRoute::info, kAddressB, kInstancePort);
        // g++ 12 [string-literals]
        const QueryParameters query = {{QStringLiteral("deviceId"), m_identity.fingerprint}};
        while (!m_stopped) {
            QElapsedTimer took;
            took.start();
            try {
                co_await m_client->get(url, query);
                ++m_served;
            } catch (const std::exception& e) {
                m_failures << QString::fromUtf8(e.what());
            }
            m_worst = std::max(m_worst, took.elapsed());
            co_await QCoro::sleepFor(600ms);
        }
        m_done = true;
    }

    TestIdentity m_identity = makeTestIdentity("peer");
    std::shared_ptr<HttpClient> m_client;
    QCoro::Task<> m_task;
    bool m_stopped = false, m_done = false;
    int m_served = 0;
    QStringList m_failures;
    qint64 m_worst = 0;
};

class HostileAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(kAddressA, kAddressB);
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        instance = std::make_unique<Instance>("victim", m_net->b());
        ASSERT_TRUE(instance->start({})) << instance->output().toStdString();
        pid = instance->process()->processId();
        inA = std::make_unique<InNamespace>(m_net->a());
        ASSERT_TRUE(inA->entered());
        peer.start();
        // Idle: the instance's start-up sweep is over and the peer has been served a while.
        ASSERT_TRUE(waitUntil([&] { return peer.served() >= 8; }, 20000, {instance->process()}))
            << peer.failures().join('\n').toStdString();
        waitUntil([] { return false; }, 1000, {instance->process()});
        idleKiB = residentKiB(pid);
        idleDescriptors = openDescriptors(pid);
        ASSERT_GT(idleKiB, 0);
        peer.resetWorst();
    }
    void TearDown() override {
        if (!instance)
            return;
        peer.stop();
        waitUntil([&] { return peer.stopped(); }, 10000, {});
        inA.reset();
        instance->stop();
    }

    // Runs the event loop for `ms`, sampling the instance's resident size and descriptors.
    void watchFor(int ms, const std::function<void()>& tick = {}) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            if (tick)
                tick();
            waitUntil([] { return false; }, 100, {instance->process()});
            peakKiB = std::max(peakKiB, residentKiB(pid));
            peakDescriptors = std::max(peakDescriptors, openDescriptors(pid));
        }
    }
    // What every case asserts once its attack is over.
    void expectPeerServedAndInstanceWhole(const char* attack) {
        std::cout << attack << ": resident " << idleKiB << " KiB idle, " << peakKiB
                  << " KiB at most; descriptors " << idleDescriptors << " idle, "
                  << peakDescriptors << " at most; the peer waited " << peer.worstMs()
                  << " ms at most over " << peer.served() << " requests\n";
        EXPECT_TRUE(peer.failures().isEmpty()) << peer.failures().join('\n').toStdString();
        EXPECT_LT(peer.worstMs(), 2000);
        EXPECT_LT(peakKiB, 2 * idleKiB);
        ASSERT_EQ(instance->process()->state(), QProcess::Running)
            << instance->output().toStdString();
        const int before = peer.served();
        EXPECT_TRUE(waitUntil([&] { return peer.served() > before; }, 5000, {}));
    }
    QByteArray announcement(const TestIdentity& identity, quint16 port) const {
        return "G10|" + identity.fingerprint.toUtf8() + "|" + QByteArray::number(port);
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<Instance> instance;
    std::unique_ptr<InNamespace> inA;
    PeerRequests peer;
    qint64 pid = 0;
    qint64 idleKiB = 0, peakKiB = 0;
    int idleDescriptors = 0, peakDescriptors = 0;
};

} // namespace

TEST_F(HostileAnswersTest, AnEndlessAnswerToAHelloIsCutAtItsLimit) {
    const TestIdentity attacker = makeTestIdentity("attacker");
    HostileAnswerServer hostile(attacker);
    ASSERT_TRUE(hostile.listen(QHostAddress(kAddressA), 0));
    HostileAnswerServer::Answer answer;
    answer.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close";
    answer.body = HostileAnswerServer::Body::endless;
    answer.maxBytes = 256 << 20; // per answer; the attack ends with its datagrams
    hostile.setAnswer(answer);
    DatagramSender sender(kAddressA);
    ASSERT_TRUE(sender.isReady());
    int sent = 0;
    QElapsedTimer clock;
    clock.start();
    watchFor(8000, [&] {
        if (sent < 20 && clock.elapsed() >= sent * 400) {
            sender.send(announcement(attacker, hostile.port()));
            ++sent;
        }
    });
    EXPECT_GT(hostile.requests(), 0) << instance->output().toStdString();
    // Each hello stopped reading near its limit; the rest sits in socket buffers.
    EXPECT_LT(hostile.bodyBytesSent(), qint64(hostile.requests()) * (16 << 20));
    expectPeerServedAndInstanceWhole("endless hello answers");
}

TEST_F(HostileAnswersTest, SlowHelloAnswerersLeaveRoomForARealDevice) {
    // Eight addresses of the attacker's namespace that answer hellos a byte a second, and a
    // real device that announces every 5 s.
    QList<QString> attackers;
    for (int i = 0; i < 8; ++i) {
        attackers << QStringLiteral("10.201.48.%1").arg(20 + i);
        ASSERT_TRUE(runTool("ip", {"-n", m_net->a(), "addr", "add", attackers.last() + "/24",
                                   "dev", "gp-a"})
                        .ok());
    }
    const TestIdentity attacker = makeTestIdentity("slow");
    HostileAnswerServer slow(attacker);
    ASSERT_TRUE(slow.listen(QHostAddress::AnyIPv4, 0));
    HostileAnswerServer::Answer answer;
    answer.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000";
    answer.body = HostileAnswerServer::Body::trickle;
    answer.fixed = "{";
    answer.gap = 1000ms; // within the time-out between bytes
    answer.maxBytes = 40;
    slow.setAnswer(answer);
    std::vector<std::unique_ptr<DatagramSender>> senders;
    for (const QString& address : attackers) {
        senders.push_back(std::make_unique<DatagramSender>(address));
        ASSERT_TRUE(senders.back()->isReady());
    }

    const TestIdentity real = makeTestIdentity("real");
    TlsTestServer device(real);
    ASSERT_TRUE(device.listen(QHostAddress(kAddressA), 0));
    device.setHandler([&](const TlsTestServer::Request&) {
        return TlsTestServer::Reply{
            200, QJsonDocument::fromVariant(QVariantMap{{"alias", "Real Device"},
                                                        {"deviceType", "mac"},
                                                        {"fingerprint", real.fingerprint},
                                                        {"port", device.port()},
                                                        {"version", "G10"}})
                     .toJson()};
    });
    DatagramSender realSender(kAddressA);
    ASSERT_TRUE(realSender.isReady());

    QElapsedTimer clock;
    clock.start();
    int rounds = 0, realAnnouncements = 0;
    std::optional<qint64> foundAt;
    const QByteArray found = "[TCP] Discovered Real Device, " + kAddressA.toUtf8();
    watchFor(16000, [&] {
        // The attackers announce every second, the real device every 5 s from 1 s on.
        if (rounds < 16 && clock.elapsed() >= rounds * 1000) {
            for (auto& s : senders)
                s->send(announcement(attacker, slow.port()));
            ++rounds;
        }
        if (realAnnouncements < 4 && clock.elapsed() >= 1000 + realAnnouncements * 5000) {
            realSender.send(announcement(real, device.port()));
            ++realAnnouncements;
        }
        if (!foundAt && instance->output().contains(found))
            foundAt = clock.elapsed();
    });
    EXPECT_GT(slow.requests(), 0);
    // Heard at 1 s while eight slow hellos ran; found at its next announcement at the latest.
    ASSERT_TRUE(foundAt) << instance->output().toStdString();
    EXPECT_LT(*foundAt, 11000 + 1000);
    std::cout << "the real device was found " << *foundAt - 1000
              << " ms after its first announcement\n";
    expectPeerServedAndInstanceWhole("slow hello answerers");
}

TEST_F(HostileAnswersTest, ADatagramFloodNamingClosedPortsHoldsFewDescriptors) {
    DatagramSender sender(kAddressA);
    ASSERT_TRUE(sender.isReady());
    const TestIdentity attacker = makeTestIdentity("flood");
    // Every other datagram names a port that takes the connection and drops it at once, where
    // the hellos the flood starts are counted; the others name ports where nothing listens.
    QTcpServer dropping;
    ASSERT_TRUE(dropping.listen(QHostAddress(kAddressA), 0));
    int dropped = 0;
    QObject::connect(&dropping, &QTcpServer::newConnection, &dropping, [&] {
        while (QTcpSocket* socket = dropping.nextPendingConnection()) {
            ++dropped;
            socket->abort();
            socket->deleteLater();
        }
    });
    // 10,000 datagrams a second for 3 s.
    int sent = 0;
    QElapsedTimer clock;
    clock.start();
    watchFor(6000, [&] {
        const int due = int(std::min<qint64>(30000, clock.elapsed() * 10));
        for (; sent < due; ++sent)
            sender.send(announcement(attacker, sent % 2 ? dropping.serverPort()
                                                        : quint16(20000 + sent % 20000)));
    });
    EXPECT_EQ(sent, 30000);
    std::cout << "flood: " << sent << " datagrams, " << dropped
              << " hellos reached the counting port\n";
    // One source: one hello per 2 s, whichever port it names.
    EXPECT_LE(dropped, 4);
    EXPECT_LT(peakDescriptors, idleDescriptors + 100);
    expectPeerServedAndInstanceWhole("datagram flood");
}
