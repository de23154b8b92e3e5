#pragma once
// What route handler tests share: requests built by hand, as the connection layer would hand
// them to a handler (and the paired-device list in memory).

#include "foundation/devices/favorites_notifier.h"
#include "foundation/providers/core_providers.h"
#include "peer_link/server/http_message.h"
#include "peer_link/server/mdns_control.h"
#include "peer_link/server/server_notifier.h"
#include "support/memory_stores.h"
#include "support/tls_test_tools.h"

#include <QHostAddress>
#include <QUrlQuery>

#include <optional>

namespace gp::test {

struct PostOptions {
    QString remote = QStringLiteral("127.0.0.1");
    QString query;
    // An unfinished body never ends: a handler that waits for it never completes.
    bool finished = true;
};

// A POST of `body` to `path` from `remote`, over a connection whose client presented a
// certificate with the fingerprint `presented` (none when absent).
inline RequestPtr postRequest(const QByteArray& path, const QByteArray& body,
                              std::optional<QString> presented, const PostOptions& options = {}) {
    auto r = std::make_shared<HttpRequest>();
    r->method = "POST";
    r->path = QString::fromLatin1(path);
    r->target = path + (options.query.isEmpty() ? QByteArray() : "?" + options.query.toUtf8());
    r->query = QUrlQuery(options.query);
    r->remoteAddress = QHostAddress(options.remote);
    r->clientFingerprint = std::move(presented);
    r->body = std::make_shared<RequestBody>(65'536, body.size());
    r->body->append(body);
    if (options.finished)
        r->body->finish();
    return r;
}

// What every server needs before it starts: the shared test identity (which must exist, see
// testIdentity) and a macOS device with `monitorCount` displays.
inline void overrideServerBasics(ProviderContainer& container, int monitorCount) {
    const auto& id = testIdentity();
    container.override<ServerIdentityProvider>(std::make_shared<ServerIdentity>(
        ServerIdentity{id.certificatePem, id.privateKeyPem, id.fingerprint}));
    container.override<DeviceRawInfoProvider>(
        std::make_shared<DeviceInfo>(DeviceInfo{DeviceType::mac, "macOS", monitorCount}));
    container.override<MdnsControlProvider>(std::make_shared<NoMdnsService>());
}

} // namespace gp::test
