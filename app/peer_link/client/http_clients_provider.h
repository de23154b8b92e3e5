#pragma once
// The HTTP clients built from this device's stored TLS identity.

#include "foundation/identity/security_context_provider.h"
#include "peer_link/client/http_clients.h"

namespace gp {

struct HttpClientsProvider {
    using Value = HttpClients;
    static std::shared_ptr<Value> create(ProviderContainer& c) {
        const StoredSecurityContext& context = c.read<SecurityContextProvider>().state();
        return std::make_shared<HttpClients>(
            buildHttpClients(TlsIdentity{sslCertificate(context), sslPrivateKey(context)},
                             c.readShared<FingerprintRegistryProvider>()));
    }
};

} // namespace gp
