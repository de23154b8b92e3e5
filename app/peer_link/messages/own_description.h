#pragma once
// How this device describes itself to peers.

#include "foundation/models/device.h"
#include "foundation/providers/core_providers.h"

namespace gp {

RegisterDto ownRegisterDto(const QString& alias, const QString& fingerprint, int port,
                           const DeviceInfo& info);

} // namespace gp
