#pragma once
// The nearby-devices notifier of the process.

#include "discovery/nearby/nearby_devices_notifier.h"

namespace gp {

struct NearbyDevicesProvider {
    using Value = NearbyDevicesNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& c);
};

} // namespace gp
