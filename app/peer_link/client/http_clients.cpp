#include "peer_link/client/http_clients.h"

namespace gp {

HttpClients buildHttpClients(const TlsIdentity& identity,
                             std::shared_ptr<FingerprintRegistry> registry) {
    using namespace std::chrono_literals;
    constexpr auto kThirtyDays = std::chrono::hours(24 * 30);
    HttpClients clients;
    clients.shortClient = createHttpClient(2s, identity, registry, 2s, 2s, 15s, true);
    // No receive limit: the peer may wait for its user before it answers.
    clients.longClient =
        createHttpClient(kThirtyDays, identity, registry, std::nullopt, kThirtyDays, 15s, true);
    clients.uploadClient = createHttpClient(10s, identity, registry, 120s, kThirtyDays, 30s, false);
    return clients;
}

} // namespace gp
