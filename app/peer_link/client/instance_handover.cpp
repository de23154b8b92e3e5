/*
 * Asks a server on this machine's loopback address to show its window, through a client and
 * registry made for this one request, and turns every std::exception on the way into false.
 */
#include "peer_link/client/instance_handover.h"

#include "foundation/async.h"
#include "peer_link/app_identifier.h"
#include "peer_link/client/peer_url.h"

#include <QTimer>

namespace gp {

QCoro::Task<bool> handOverToRunningInstance(TlsIdentity identity, QString ownFingerprint, int port,
                                            std::chrono::milliseconds deadline) {
    const QString host = QStringLiteral("127.0.0.1");
    // A registry of its own that expects only this device's certificate on the port.
    auto registry = std::make_shared<FingerprintRegistry>();
    registry->expectFingerprint(ownFingerprint, host, port);
    auto client = createHttpClient(deadline, std::move(identity), registry);

    auto token = makeLaterDeleted<CancelToken>();
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, token.get(), [token] { token->cancel(); });
    // Started before the post, so connecting, sending and the answer share one deadline; when it
    // runs out, the token cancels the request.
    limit.start(deadline);

    PostRequest request;
    request.queryParameters = {{QStringLiteral("token"), QString::fromLatin1(kAppIdentifier)}};
    request.cancelToken = token;
    try {
        const QUrl url = peerUrl(ApiRoute::show, host, port);
        const HttpResponse response = co_await client->post(url, std::move(request));
        // Only the own fingerprint is lowered here, so the response's must already be in lower
        // case to match.
        co_return response.peerFingerprint == ownFingerprint.toLower();
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace gp
