#pragma once
// This machine as peers see it, rebuilt whenever the network state or the server changes.

#include "foundation/providers/core_providers.h"
#include "peer_link/server/server_state.h"

namespace gp {

// ip: the first local address or "-"; port and alias: the running server's, or -1 and "-".
Device buildOwnDevice(const QList<QString>& localAddresses,
                      const std::optional<ServerState>& server, const DeviceInfo& info,
                      const QString& fingerprint);

class OwnDeviceNotifier : public StateNotifier<Device> {
public:
    explicit OwnDeviceNotifier(ProviderContainer& container);

private:
    void rebuild();

    ProviderContainer& m_container;
};

struct OwnDeviceProvider {
    using Value = OwnDeviceNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& container) {
        return std::make_shared<OwnDeviceNotifier>(container);
    }
};

} // namespace gp
