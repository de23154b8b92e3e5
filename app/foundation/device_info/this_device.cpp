#include "foundation/device_info/this_device.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

namespace gp {

QString deviceAliasFor(const QString& computerName) {
    const QString name = computerName.trimmed();
    return name.isEmpty() ? QStringLiteral("My Device") : name;
}

QCoro::Task<QString> defaultDeviceAlias() {
    co_return deviceAliasFor(QSysInfo::machineHostName());
}

QCoro::Task<DeviceInfo> describeThisDevice() {
    DeviceInfo info;
    info.deviceType = DeviceType::mac;
    info.deviceModel = QStringLiteral("macOS");
    // This edition always runs as a desktop; the toolkit's screen list is the display list.
    info.monitorCount = static_cast<int>(QGuiApplication::screens().size());
    co_return info;
}

} // namespace gp
