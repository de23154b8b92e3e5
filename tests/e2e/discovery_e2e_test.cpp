// Discovery between two network namespaces of the test's own, joined by a veth pair: the
// announcement datagrams as the other side sees them, the hello an announcement starts, and
// two whole instances that find each other without a typed address.

#include "discovery/multicast/multicast_service.h"
#include "discovery/nearby/nearby_devices_notifier.h"
#include "peer_link/client/fingerprint_registry.h"
#include "peer_link/requests/device_probe_service.h"
#include "support/e2e_instances.h"
#include "support/multicast_group.h"
#include "support/test_env.h"
#include "support/test_identity.h"
#include "support/tls_test_server.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

using namespace gp;
using namespace gp::test;
using namespace std::chrono_literals;

namespace {

// Tests multicast discovery at two levels. The fixture runs a multicast service, a device list and
// a probe service inside the test process as side A, while a raw socket and a TLS server play side
// B; the last test starts two whole instances instead. An announcement heard by the service leads
// to a hello over TLS, whose answer puts the sender into the device list, and an exit datagram
// takes it out again. Sockets belong to the namespace in which they are created, so the order in
// which the tests enter namespaces and build their objects matters.
constexpr quint16 kGroupPort = 45731;
const QString kAddressA = QStringLiteral("10.201.9.1");
const QString kAddressB = QStringLiteral("10.201.9.2");

struct Heard {
    QString payload;
    QString destination;
    // Stays -1 when the kernel delivers no TTL with the datagram, which then fails a comparison
    // with 1.
    int ttl = -1;
};

// A socket joined to the group on one interface address that reads each datagram's TTL.
class GroupReader {
public:
    // Must be constructed inside the namespace that owns the address. The socket keeps that
    // namespace, so drain() and send() may be called later from another one.
    explicit GroupReader(const QString& interfaceAddress) {
        // Non-blocking, so that drain() ends at an empty queue instead of hanging.
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Address reuse has to be set before the port is bound. The other two options make the
        // kernel attach the TTL and the destination to each datagram; without them drain() finds
        // no control messages.
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        ::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        m_ready = test::joinAnnouncementGroup(m_fd, kGroupPort, interfaceAddress);
    }
    ~GroupReader() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isReady() const { return m_ready; }
    // Empties the queue and returns at once, with an empty list if nothing is waiting. Each
    // datagram is handed out a single time, so a caller that polls must add the results up.
    QList<Heard> drain() {
        QList<Heard> out;
        for (;;) {
            char buffer[512];
            char control[256];
            iovec part{buffer, sizeof buffer};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            // recvmsg overwrites this length with what it used, so the header is built anew for
            // every datagram.
            message.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(m_fd, &message, 0);
            if (size < 0)
                return out;
            Heard heard{QString::fromUtf8(buffer, size), {}, -1};
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                // The option is called IP_RECVTTL, but the control message it produces has the
                // type IP_TTL and holds an int.
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                    heard.ttl = *reinterpret_cast<int*>(CMSG_DATA(c));
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    const auto* info = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c));
                    // ipi_addr is the destination from the IP header, here the group and not the
                    // interface's own address. inet_ntoa returns a static buffer, so the text is
                    // copied straight away.
                    heard.destination = QString::fromLatin1(inet_ntoa(info->ipi_addr));
                }
            }
            out << heard;
        }
    }
    // Sends one datagram to the group out of the interface with this address.
    bool send(const QByteArray& payload, const QString& interfaceAddress) {
        // Without this choice the routing table would pick the outgoing interface.
        in_addr out{};
        out.s_addr = inet_addr(interfaceAddress.toLatin1().constData());
        ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(kGroupPort);
        group.sin_addr.s_addr = inet_addr("224.0.0.192");
        // True means that the kernel took the whole payload, not that anyone received it.
        return ::sendto(m_fd, payload.constData(), size_t(payload.size()), 0,
                        reinterpret_cast<sockaddr*>(&group), sizeof group) == payload.size();
    }

private:
    int m_fd = -1;
    bool m_ready = false;
};

class DiscoveryNamespacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(kAddressA, kAddressB);
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        NearbyDevicesNotifier::Dependencies nearbyDeps;
        nearbyDeps.networkLog = &log;
        // One probe service does both jobs, so re-checks and hellos share its client, registry and
        // log.
        nearbyDeps.probe = probe;
        nearbyDeps.hello = probe;
        nearby = std::make_unique<NearbyDevicesNotifier>(nearbyDeps);
        MulticastService::Dependencies deps;
        deps.settings = [] {
            SettingsState settings;
            settings.multicastPort = kGroupPort;
            return settings;
        };
        // This number is the third field of the announcements that the tests expect, as in
        // "G10|<fingerprint>|41283".
        deps.serverPort = [] { return std::optional<int>(41283); };
        deps.ownFingerprint = [this] { return identityA.fingerprint; };
        deps.nearby = [this] { return nearby.get(); };
        deps.networkLog = &log;
        multicast = std::make_unique<MulticastService>(deps);
    }
    QStringList logLines() const {
        QStringList out;
        for (const auto& e : log.state())
            out << e.log;
        return out;
    }

    std::unique_ptr<NamespacePair> m_net;
    TestIdentity identityA = makeTestIdentity("a");
    TestIdentity identityB = makeTestIdentity("b");
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FingerprintRegistry> registry = std::make_shared<FingerprintRegistry>(clock);
    // Declared before the probe, the device list and the multicast service, which keep a pointer
    // to it: members are destroyed in reverse order, so the log outlives them.
    NetworkLogNotifier log;
    std::shared_ptr<DeviceProbeService> probe =
        std::make_shared<DeviceProbeService>(DeviceProbeService::Dependencies{
            createHttpClient(
                5s, TlsIdentity::fromPem(identityA.certificatePem, identityA.privateKeyPem),
                registry, 5s, 5s),
            registry, identityA.fingerprint, [] { return std::optional<int>(41283); }, &log,
            [this] {
                RegisterDto own;
                own.alias = "A";
                own.fingerprint = identityA.fingerprint;
                own.port = 41283;
                return own;
            }});
    std::unique_ptr<NearbyDevicesNotifier> nearby;
    // Last, and so destroyed first, because its dependencies reach into the device list and the
    // identity above.
    std::unique_ptr<MulticastService> multicast;
};

} // namespace

TEST_F(DiscoveryNamespacesTest, TheOtherSideSeesABurstAndAnExitWithOneHop) {
    std::unique_ptr<GroupReader> inB, inA;
    {
        InNamespace b(m_net->b());
        inB = std::make_unique<GroupReader>(kAddressB);
    }
    // Stays in force to the end of the test, so that the service sends from A's side. The reader
    // for B was made in its own scope before.
    InNamespace a(m_net->a());
    ASSERT_TRUE(a.entered());
    inA = std::make_unique<GroupReader>(kAddressA);
    ASSERT_TRUE(inA->isReady() && inB->isReady());

    runTask(multicast->sendAnnouncement(AnnouncementFlags{false, true, true}));
    runTask(multicast->sendExitAnnouncement());
    QList<Heard> heard;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Added up, since the four datagrams may be spread over several polls and each drain
            // takes away what it returns.
            heard += inB->drain();
            return heard.size() >= 4;
        },
        10000, {}));
    // The condition is never true, so this lasts the full 300 ms. A fifth datagram would be picked
    // up by the next drain and break the size check.
    waitUntil([] { return false; }, 300, {}); // nothing more may follow
    heard += inB->drain();
    const QString announcement = "G10|" + identityA.fingerprint + "|41283";
    ASSERT_EQ(heard.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // The burst is three equal announcements, at 0 to 2, and the exit sent after it comes at
        // 3.
        EXPECT_EQ(heard[i].payload,
                  i < 3 ? announcement : "G10|" + identityA.fingerprint + "|exit");
        EXPECT_EQ(heard[i].destination, "224.0.0.192");
        EXPECT_EQ(heard[i].ttl, 1);
    }
    // This reader is in the same group on the sending side, so looped-back multicast would show up
    // here.
    EXPECT_TRUE(inA->drain().isEmpty()) << "the sender heard its own announcements";
    EXPECT_TRUE(logLines().contains(
        "[UDP] Exit announcement to 224.0.0.192:" + QString::number(kGroupPort) + " via gp-a"));
}

TEST_F(DiscoveryNamespacesTest, AnAnnouncementIsAnsweredWithAHelloAndAnExitDropsTheSender) {
    TlsTestServer peer(identityB);
    std::unique_ptr<GroupReader> sender;
    {
        InNamespace b(m_net->b());
        // Port 0 lets the system choose a free one, so it is read back only after listen() and
        // then used in both the datagram and the reply.
        ASSERT_TRUE(peer.listen(QHostAddress(kAddressB), 0));
        sender = std::make_unique<GroupReader>(kAddressB);
    }
    const QString port = QString::number(peer.port());
    // Every request gets the same answer, whatever its path; that it was a hello is checked from
    // the recorded requests below.
    peer.setHandler([&](const TlsTestServer::Request&) {
        return TlsTestServer::Reply{
            200, QJsonDocument::fromVariant(QVariantMap{{"alias", "Fake B"},
                                                        {"deviceType", "mac"},
                                                        {"fingerprint", identityB.fingerprint},
                                                        {"port", peer.port()},
                                                        {"version", "G10"}})
                     .toJson()};
    });
    InNamespace a(m_net->a());
    runTask(multicast->startMulticastListener());
    ASSERT_TRUE(multicast->isListening());

    // Sent only once the listener runs, because a datagram that nobody has joined for is lost. Its
    // last field tells A which port to greet.
    ASSERT_TRUE(sender->send(("G10|" + identityB.fingerprint + "|" + port).toUtf8(), kAddressB));
    ASSERT_TRUE(waitUntil([&] { return nearby->deviceAt(kAddressB).has_value(); }, 15000, {}))
        << logLines().join('\n').toStdString();
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(peer.requests()[0].method, "POST");
    EXPECT_EQ(peer.requests()[0].target, "/corvane/remote/hello");
    EXPECT_EQ(nearby->deviceAt(kAddressB)->fingerprint, identityB.fingerprint);
    EXPECT_EQ(nearby->deviceAt(kAddressB)->port, peer.port());

    // The same form with "exit" in place of the port; the fingerprint is the one A has just
    // listed.
    ASSERT_TRUE(sender->send(("G10|" + identityB.fingerprint + "|exit").toUtf8(), kAddressB));
    ASSERT_TRUE(waitUntil([&] { return !nearby->deviceAt(kAddressB); }, 10000, {}));
    EXPECT_TRUE(logLines().contains("[UDP] Exit announcement from " + kAddressB));
    runTask(multicast->stopMulticastListener());
}

TEST(DiscoveryInstancesTest, TwoInstancesFindEachOtherAndAnExitDropsTheOneThatLeft) {
    NamespacePair net(kAddressA, kAddressB);
    if (!net.isReady())
        GTEST_SKIP() << "network namespaces cannot be made here: " << net.error().toStdString();
    Instance a("A", net.a()), b("B", net.b());
    // A first start makes each identity; then the aliases are set. mDNS stays on, with a system
    // bus where nothing listens: both of its starts fail, and multicast finds the peer anyway.
    ASSERT_TRUE(a.start({}) && b.start({}));
    a.stop();
    b.stop();
    // Pairs of pointers, so that the loop works on the two instances themselves. Both are stopped
    // while their preferences are changed, and the new aliases count from the next start.
    for (const auto& [instance, alias] : {std::pair{&a, "Desk A"}, std::pair{&b, "Desk B"}}) {
        QJsonObject prefs = instance->preferences();
        prefs.insert("alias", alias);
        ASSERT_TRUE(instance->writePreferences(prefs));
    }
    ASSERT_TRUE(a.start({}));
    ASSERT_TRUE(b.start({}));
    // Only this line is waited for; the three below must already be in the output by then.
    EXPECT_TRUE(a.waitForLine("[mDNS] Browse failed: ", 20000)) << a.output().toStdString();
    for (const char* line : {"[Mdns] Failed to advertise mDNS service",
                             "[mDNS] Advertise failed: ", "[Mdns] Failed to start mDNS browse"})
        EXPECT_TRUE(a.output().contains(line)) << line;
    // Each side has to report the other, as being found does not prove that an instance also
    // finds.
    EXPECT_TRUE(a.waitForLine("[TCP] Discovered Desk B, " + kAddressB.toUtf8(), 20000))
        << a.output().toStdString();
    EXPECT_TRUE(b.waitForLine("[TCP] Discovered Desk A, " + kAddressA.toUtf8(), 20000))
        << b.output().toStdString();

    ::kill(pid_t(b.process()->processId()), SIGTERM);
    ASSERT_TRUE(b.process()->waitForFinished(10000));
    // The exit code means something only after a normal exit. Together the two checks show that B
    // handled SIGTERM and ended by itself instead of being killed by it.
    EXPECT_EQ(b.process()->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b.process()->exitCode(), 0);
    // The instances were given no multicast port, so 41283 appears here and not kGroupPort.
    EXPECT_TRUE(b.output().contains("[UDP] Exit announcement to 224.0.0.192:41283 via gp-b"))
        << b.output().toStdString();
    EXPECT_TRUE(a.waitForLine("[UDP] Exit announcement from " + kAddressB.toUtf8(), 10000))
        << a.output().toStdString();
    a.stop();
}
