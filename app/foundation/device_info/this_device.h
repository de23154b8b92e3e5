#pragma once
// This machine as the app describes it: its default name and its platform description.

#include "foundation/providers/core_providers.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace gp {

// The computer's name, or "My Device" when it has none.
QCoro::Task<QString> defaultDeviceAlias();
// The alias rule on its own: a blank name gives "My Device".
QString deviceAliasFor(const QString& computerName);

// mac, "macOS" and the number of displays.
QCoro::Task<DeviceInfo> describeThisDevice();

} // namespace gp
