#pragma once
// The device records that nearly every subsystem uses.

#include "foundation/models/enums.h"
#include "foundation/models/json_mapping.h"

namespace gp {

// A peer seen on the network, or this device's own endpoint.
struct Device {
    QString ip;
    int port = 0;
    QString fingerprint;
    QString alias;
    std::optional<QString> deviceModel;
    DeviceType deviceType = DeviceType::unknown;
    std::optional<int> monitorCount;

    bool operator==(const Device&) const = default;

    static constexpr const char* typeName = "Device";
    static auto fields() {
        return std::make_tuple(
            field("ip", &Device::ip), field("port", &Device::port),
            field("fingerprint", &Device::fingerprint), field("alias", &Device::alias),
            field("deviceModel", &Device::deviceModel), field("deviceType", &Device::deviceType),
            field("monitorCount", &Device::monitorCount));
    }
};

// A known device in the persisted "devices" list; paired when it holds a pairId.
struct FavoriteDevice {
    QString id;
    QString fingerprint;
    QString ip;
    int port = 0;
    QString alias;
    DeviceType deviceType = DeviceType::unknown;
    std::optional<QString> deviceModel;
    std::optional<QString> pairId;
    bool allowCapture = true;
    bool hideDevice = false;
    std::optional<int> monitor;
    std::optional<QString> editedAlias;

    bool operator==(const FavoriteDevice&) const = default;
    bool isPaired() const { return pairId.has_value(); }
    // The name the app shows for the device.
    QString displayName() const { return editedAlias.value_or(alias); }

    static constexpr const char* typeName = "FavoriteDevice";
    static auto fields() {
        return std::make_tuple(
            field("id", &FavoriteDevice::id), field("fingerprint", &FavoriteDevice::fingerprint),
            field("ip", &FavoriteDevice::ip), field("port", &FavoriteDevice::port),
            field("alias", &FavoriteDevice::alias),
            field("deviceType", &FavoriteDevice::deviceType),
            field("deviceModel", &FavoriteDevice::deviceModel),
            field("pairId", &FavoriteDevice::pairId),
            field("allowCapture", &FavoriteDevice::allowCapture, true),
            field("hideDevice", &FavoriteDevice::hideDevice, false),
            field("monitor", &FavoriteDevice::monitor),
            field("editedAlias", &FavoriteDevice::editedAlias));
    }
};

// A device's self-description: the info reply, the hello body and part of pairing.
struct RegisterDto {
    QString alias;
    std::optional<QString> deviceModel;
    std::optional<DeviceType> deviceType;
    QString fingerprint;
    std::optional<int> port;
    QString version;
    std::optional<int> monitorCount;

    bool operator==(const RegisterDto&) const = default;
    // Peers may spell a fingerprint in upper case; the records hold lower case.
    static void normalize(RegisterDto& dto) { dto.fingerprint = dto.fingerprint.toLower(); }

    static constexpr const char* typeName = "RegisterDto";
    static auto fields() {
        return std::make_tuple(
            field("alias", &RegisterDto::alias), field("deviceModel", &RegisterDto::deviceModel),
            field("deviceType", &RegisterDto::deviceType),
            field("fingerprint", &RegisterDto::fingerprint), field("port", &RegisterDto::port),
            field("version", &RegisterDto::version),
            field("monitorCount", &RegisterDto::monitorCount));
    }
};

inline RegisterDto registerDtoFromMap(const Json& map) {
    return fromJson<RegisterDto>(map);
}

// One line of the in-app network log.
struct LogEntry {
    DateTime timestamp;
    QString log;

    bool operator==(const LogEntry&) const = default;

    static constexpr const char* typeName = "LogEntry";
    static auto fields() {
        return std::make_tuple(field("timestamp", &LogEntry::timestamp),
                               field("log", &LogEntry::log));
    }
};

} // namespace gp
