// Nagle's algorithm is turned off on the client's connections to a peer, and only on those.

#include "foundation/utils/tcp_no_delay.h"
#include "peer_link/client/http_clients.h"
#include "peer_link/client/peer_url.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace gp;

namespace {

bool noDelayOn(qintptr fd) {
    int value = 0;
    socklen_t length = sizeof(value);
    EXPECT_EQ(::getsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    return value != 0;
}

// The option on every socket of this process connected to 127.0.0.1:port.
QList<bool> noDelayOfSocketsTo(quint16 port) {
    QList<bool> out;
    for (const QString& entry :
         QDir("/dev/fd").entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const int fd = entry.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            out << noDelayOn(fd);
    }
    return out;
}

} // namespace

TEST(NoDelay, SetOnlyOnSocketsConnectedToThatPeer) {
    QTcpServer target;
    QTcpServer other;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    QTcpSocket toTarget;
    QTcpSocket toOther;
    toTarget.connectToHost(QHostAddress::LocalHost, target.serverPort());
    toOther.connectToHost(QHostAddress::LocalHost, other.serverPort());
    ASSERT_TRUE(toTarget.waitForConnected(5000));
    ASSERT_TRUE(toOther.waitForConnected(5000));
    ASSERT_TRUE(target.waitForNewConnection(5000));
    QTcpSocket* accepted = target.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);

    // A host name, a wrong port or an address nobody is connected to matches nothing.
    EXPECT_EQ(disableNagleTowards("localhost", target.serverPort()), 0);
    EXPECT_EQ(disableNagleTowards("127.0.0.2", target.serverPort()), 0);
    EXPECT_EQ(disableNagleTowards("127.0.0.1", 0), 0);
    EXPECT_FALSE(noDelayOn(toTarget.socketDescriptor()));

    EXPECT_EQ(disableNagleTowards("127.0.0.1", target.serverPort()), 1);
    EXPECT_TRUE(noDelayOn(toTarget.socketDescriptor()));
    EXPECT_FALSE(noDelayOn(toOther.socketDescriptor()));
    // The server's end is connected to the client's port, not to the target's.
    EXPECT_FALSE(noDelayOn(accepted->socketDescriptor()));
}

TEST(NoDelay, TheClientsConnectionsToAPeerHaveIt) {
    const auto server = test::makeTestIdentity("server");
    const auto client = test::makeTestIdentity("client");
    test::TlsTestServer peer(server);
    ASSERT_TRUE(peer.listen());
    auto registry = std::make_shared<FingerprintRegistry>();
    const auto clients = buildHttpClients(
        TlsIdentity::fromPem(client.certificatePem, client.privateKeyPem), registry);
    PostRequest upload;
    upload.data = QByteArray(200 * 1024, 'x');
    test::runTask(
        clients.uploadClient->post(peerUrl(ApiRoute::upload, "127.0.0.1", peer.port()), upload));
    ASSERT_EQ(peer.requests().size(), 1);
    // The kept-alive connection is still open.
    EXPECT_EQ(noDelayOfSocketsTo(peer.port()), QList<bool>{true});
}
