/*
 * Maps a device type to an icon name; an unknown type, or a value outside the enum, ends at the
 * general "devices" icon.
 */
#include "screens/devices/device_type_icon.h"

namespace gp {

QString deviceTypeIcon(DeviceType type) {
    switch (type) {
    case DeviceType::android:
    case DeviceType::ios:
        return QStringLiteral("phone");
    case DeviceType::mac:
        return QStringLiteral("laptop");
    case DeviceType::windows:
        return QStringLiteral("desktop");
    case DeviceType::linux:
    case DeviceType::thisDevice:
        return QStringLiteral("computer");
    case DeviceType::unknown:
        break;
    }
    return QStringLiteral("devices");
}

} // namespace gp
