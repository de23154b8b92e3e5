#include "peer_link/messages/own_description.h"

#include "peer_link/messages/protocol_version.h"

namespace gp {

RegisterDto ownRegisterDto(const QString& alias, const QString& fingerprint, int port,
                           const DeviceInfo& info) {
    // The type is mac whatever the platform reports: peers treat this edition as one.
    return RegisterDto{alias, info.deviceModel, DeviceType::mac,  fingerprint,
                       port,  kProtocolVersion, info.monitorCount};
}

} // namespace gp
