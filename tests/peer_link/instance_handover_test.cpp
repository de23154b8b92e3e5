// The hand-over probe of a second start against stub servers on 127.0.0.1.

#include "peer_link/app_identifier.h"
#include "peer_link/client/instance_handover.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace gp;
using test::TlsTestServer;

namespace {

const test::TestIdentity& ownIdentity() {
    static const auto id = test::makeTestIdentity("own");
    return id;
}

// The product's deadline is 100 ms; the cases that must succeed get one that a loaded machine
// meets, and only the hung instances are held to the product's own.
constexpr std::chrono::milliseconds kProductDeadline{100};
constexpr std::chrono::milliseconds kGenerousDeadline{10000};

bool probe(quint16 port, std::chrono::milliseconds deadline = kGenerousDeadline) {
    return test::runTask(handOverToRunningInstance(
        TlsIdentity::fromPem(ownIdentity().certificatePem, ownIdentity().privateKeyPem),
        ownIdentity().fingerprint.toUpper(), port, deadline));
}

TlsTestServer::Handler showRoute(int status) {
    return [status](const TlsTestServer::Request& r) {
        const bool ok = r.method == "POST" &&
                        r.target == QByteArray("/corvane/remote/show?token=") + kAppIdentifier;
        return TlsTestServer::Reply{ok ? status : 404, "{}"};
    };
}

} // namespace

TEST(InstanceHandover, SucceedsOnlyWhenThisDevicesOwnServerAnswers) {
    EXPECT_EQ(QByteArray(kAppIdentifier).size(), 28);
    TlsTestServer own(ownIdentity());
    ASSERT_TRUE(own.listen());
    own.setHandler(showRoute(200));
    EXPECT_TRUE(probe(own.port()));
    ASSERT_EQ(own.requests().size(), 1);
    EXPECT_TRUE(own.requests()[0].body.isEmpty());

    own.setHandler(showRoute(403));
    EXPECT_FALSE(probe(own.port()));

    // Another program with another certificate on the port hears nothing of it.
    TlsTestServer stranger(test::makeTestIdentity("stranger"));
    ASSERT_TRUE(stranger.listen());
    stranger.setHandler(showRoute(200));
    EXPECT_FALSE(probe(stranger.port()));
    EXPECT_TRUE(stranger.requests().isEmpty());

    const quint16 closed = own.port();
    own.close();
    EXPECT_FALSE(probe(closed));
}

TEST(InstanceHandover, AHungInstanceHoldsTheStartForAtMostTheDeadline) {
    // One that accepts and never makes the handshake, one that never answers the request.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    TlsTestServer hung(ownIdentity());
    ASSERT_TRUE(hung.listen());
    hung.setHandler([](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply;
        reply.silent = true;
        return reply;
    });
    const auto heldAtMostTheDeadline = [](quint16 port) {
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_FALSE(probe(port, kProductDeadline));
        EXPECT_LT(elapsed.elapsed(), 1000);
    };
    heldAtMostTheDeadline(mute.serverPort());
    // A loaded machine may not finish the handshake within the 100 ms; each start is held at
    // most the deadline all the same, until one has sent its request to the hung instance.
    for (int start = 0; start < 20 && hung.requests().isEmpty(); ++start)
        heldAtMostTheDeadline(hung.port());
    EXPECT_FALSE(hung.requests().isEmpty());
}
