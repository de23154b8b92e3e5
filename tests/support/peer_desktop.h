#pragma once
// A paired peer as the whole-instance tests and the kill harness play it: its desktop server
// answers the instance's look-up and takes its capture requests, and the peer then sends the
// screenshot as its upload, on a connection of its own.

#include "foundation/models/device.h"
#include "support/test_identity.h"
#include "support/tls_test_server.h"

#include <QByteArray>
#include <QString>

namespace gp::test {

class TlsTestClient;

class PeerDesktop {
public:
    explicit PeerDesktop(const TestIdentity& identity);
    bool listen() { return m_server.listen(); }
    quint16 port() const { return m_server.port(); }

private:
    TlsTestServer m_server;
};

// The instance's stored record of the peer ("record-of-peer"), paired, at 127.0.0.1:`port`.
FavoriteDevice pairedPeerRecord(const TestIdentity& peer, quint16 port);

// One small PNG offered and sent on `client` in the name of that record; whether the upload was
// answered 200.
bool uploadOneFile(TlsTestClient& client, const QString& name, const QByteArray& content);

} // namespace gp::test
