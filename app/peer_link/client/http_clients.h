#pragma once
// The three clients every peer request goes through, with their time-outs: short for probes
// and hellos, long for requests that may wait for the peer's user, upload for file bodies.

#include "peer_link/client/http_client.h"

namespace gp {

struct HttpClients {
    std::shared_ptr<HttpClient> shortClient;
    std::shared_ptr<HttpClient> longClient;
    std::shared_ptr<HttpClient> uploadClient;
};

HttpClients buildHttpClients(const TlsIdentity& identity,
                             std::shared_ptr<FingerprintRegistry> registry);

} // namespace gp
