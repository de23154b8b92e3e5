#pragma once
// The icon meaning (in the kit's icon table) that stands for a type of device.

#include "foundation/models/enums.h"

#include <QString>

namespace gp {

QString deviceTypeIcon(DeviceType type);

} // namespace gp
