/*
 * Adds the isolate marks only when the locale's platform text direction is right-to-left.
 */
#include "foundation/i18n/isolated_value.h"

namespace gp {

QString isolatedValue(AppLocale locale, const QString& value) {
    if (toQLocale(locale).textDirection() != Qt::RightToLeft)
        return value;
    return QChar(0x2068) + value + QChar(0x2069);
}

} // namespace gp
