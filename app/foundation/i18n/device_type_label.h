#pragma once
// The name of a type of device as the screens show it, in the current language.

#include "foundation/models/enums.h"

#include <QString>

namespace gp {

// "Mac", "Windows", ...; "This Device" for this machine's own type.
QString deviceTypeLabel(DeviceType type);

} // namespace gp
