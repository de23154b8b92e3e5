#pragma once
// A peer's endpoint as its self-description and the address it spoke from give it.

#include "foundation/models/device.h"

namespace gp {

inline Device deviceFromRegisterDto(const RegisterDto& dto, const QString& ip, int port) {
    return Device{ip,
                  port,
                  dto.fingerprint,
                  dto.alias,
                  dto.deviceModel,
                  dto.deviceType.value_or(DeviceType::unknown),
                  dto.monitorCount};
}

} // namespace gp
