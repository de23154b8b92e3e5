#pragma once
// The providers of the app foundation that exist from the first step on. Later subsystems add
// their own provider key types beside their notifiers.

#include "foundation/models/device.h"
#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"
#include "foundation/theme/color_scheme.h"

#include <QColor>
#include <QStringList>

namespace gp {

class PersistenceService;

// This machine's platform description.
struct DeviceInfo {
    DeviceType deviceType = DeviceType::mac;
    QString deviceModel;
    std::optional<int> monitorCount;
    bool operator==(const DeviceInfo&) const = default;
};

// The system's dynamic colours (loadDynamicColors): a light scheme, of which the theme takes
// only the primary colour.
struct DynamicColors {
    ColorScheme scheme;
    bool operator==(const DynamicColors&) const = default;
};

struct PersistenceProvider {
    using Value = PersistenceService;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        throw AppError(QStringLiteral("persistenceProvider not initialized"));
    }
};

struct DeviceRawInfoProvider {
    using Value = DeviceInfo;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        throw AppError(QStringLiteral("deviceRawInfoProvider not initialized"));
    }
};

// The raw info with the device type forced to mac: this edition always reports itself as one.
struct DeviceInfoProvider {
    using Value = DeviceInfo;
    static std::shared_ptr<Value> create(ProviderContainer& c) {
        auto info = std::make_shared<DeviceInfo>(c.read<DeviceRawInfoProvider>());
        info->deviceType = DeviceType::mac;
        return info;
    }
};

struct LaunchArgsProvider {
    using Value = QStringList;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<QStringList>();
    }
};

struct DynamicColorsProvider {
    using Value = std::optional<DynamicColors>;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        throw AppError(QStringLiteral("not initialized"));
    }
};

} // namespace gp
