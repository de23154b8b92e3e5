#pragma once
// Tells the paired devices where this device's server is: an announcing info request to each,
// from the pinned certificate, makes the peer probe the new port and store it in its record of
// this device, so that the screenshots it sends back find this device again.

#include "foundation/providers/provider_container.h"

namespace gp {

// Not awaited by the caller: each request runs and fails on its own.
void tellPairedDevicesOfPort(ProviderContainer& container, int port);

} // namespace gp
