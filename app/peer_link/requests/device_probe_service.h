#pragma once
// Asks a peer at a known address for its description and answers a Device only when the peer
// proves to be the device it claims to be.

#include "peer_link/nearby/nearby_collaborators.h"
#include "foundation/logging/network_log.h"
#include "peer_link/client/http_client.h"

#include <functional>

namespace gp {

class DeviceProbeService : public DeviceInfoProbe {
public:
    struct Dependencies {
        std::shared_ptr<HttpClient> shortClient;
        std::shared_ptr<FingerprintRegistry> registry;
        QString ownFingerprint;
        // The running server's port, none while it is stopped.
        std::function<std::optional<int>()> runningServerPort = [] { return std::nullopt; };
        NetworkLogNotifier* networkLog = nullptr;
    };

    explicit DeviceProbeService(Dependencies dependencies);

    // Never throws: every failure answers none; only the two fingerprint mismatches are logged.
    QCoro::Task<std::optional<Device>>
    fetchDeviceInfo(bool announce, QString ip, int port,
                    std::optional<QString> expectedFingerprint) override;

private:
    Dependencies m_deps;
};

} // namespace gp
