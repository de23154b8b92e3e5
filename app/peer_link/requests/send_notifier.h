#pragma once
// The client side of pairing and transfers: asks peers to pair, and later holds the send
// sessions.

#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/logging/network_log.h"
#include "foundation/providers/notifier.h"
#include "peer_link/client/http_client.h"
#include "peer_link/requests/paired_device_store.h"
#include "peer_link/requests/peer_request_ui.h"

#include <functional>

namespace gp {

class SendNotifier : public NotifierBase {
public:
    struct Dependencies {
        std::shared_ptr<HttpClient> longClient;
        std::shared_ptr<FingerprintRegistry> registry;
        std::shared_ptr<PairedDeviceStore> favorites;
        std::function<Device()> ownDevice; // this device as peers see it
        NearbyDevicesNotifier* nearby = nullptr;
        std::shared_ptr<PeerRequestUi> ui = std::make_shared<UnmountedPeerRequestUi>();
        NetworkLogNotifier* networkLog = nullptr;
    };

    explicit SendNotifier(Dependencies dependencies);

    // Asks the peer to pair, after a confirmation when `confirm` is set and the UI is there,
    // and shows the outcome. HTTP failures end in notices and the network log, never here.
    QCoro::Task<> sendPairRequest(Device device, bool confirm = true);

private:
    void log(const QString& line);

    Dependencies m_deps;
};

} // namespace gp
