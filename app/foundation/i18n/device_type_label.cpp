/*
 * Looks up a device type's label in the current translations by its enum number.
 */
#include "foundation/i18n/device_type_label.h"

#include "foundation/i18n/locale_settings.h"
#include "texts/translations.h"

namespace gp {

QString deviceTypeLabel(DeviceType type) {
    return currentTranslations()->devicesTab().deviceTypes().value(static_cast<int>(type));
}

} // namespace gp
