#pragma once
// The providers of the peer requests: the device probe and the send notifier.

#include "peer_link/requests/device_probe_service.h"
#include "peer_link/requests/send_notifier.h"

namespace gp {

struct DeviceProbeProvider {
    using Value = DeviceProbeService;
    static std::shared_ptr<Value> create(ProviderContainer& c);
};

struct SendProvider {
    using Value = SendNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& c);
};

} // namespace gp
