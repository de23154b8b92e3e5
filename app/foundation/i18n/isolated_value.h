#pragma once
// A value (a device's name) as it goes into a text of the current locale.

#include "foundation/i18n/app_locale.h"

#include <QString>

namespace gp {

// In a right-to-left locale the value set apart between first-strong isolate marks (U+2068 ...
// U+2069), so that it keeps its own reading order inside the sentence: "Office-PC (2)" in an
// Arabic sentence would otherwise have its closing bracket taken into the sentence's direction
// and drawn at the wrong end. In the other locales the value as it is.
QString isolatedValue(AppLocale locale, const QString& value);

} // namespace gp
