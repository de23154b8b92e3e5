#pragma once
// The app's light and dark themes: a colour scheme generated from one seed, the font and the
// control metrics.

#include "foundation/providers/core_providers.h"
#include "foundation/theme/color_scheme.h"

#include <QColor>
#include <QMarginsF>
#include <QString>

#include <optional>

namespace gp {

// The seed when neither a stored colour nor a dynamic one exists; also what the preferences
// store writes as "primary_color" at the first start.
inline constexpr QRgb kDefaultSeedColor = 0xFFB8AA2E;

struct AppTheme {
    ColorScheme colors;
    // Empty: the platform's default font (fontconfig's first match for every script).
    QString fontFamily;
    // Visual density: one step more compact than standard in both directions.
    int horizontalDensity = -1;
    int verticalDensity = -1;
    QMarginsF buttonPadding;
    bool operator==(const AppTheme&) const = default;
};

// The seed: the stored primary colour, else the primary of the dynamic light scheme, else
// kDefaultSeedColor.
QColor appSeed(const std::optional<QColor>& primary, const std::optional<DynamicColors>& dynamic);

// The scheme of the seed for that brightness.
ColorScheme appSeedColor(Brightness brightness, const std::optional<QColor>& primary,
                         const std::optional<DynamicColors>& dynamic);

// `languageTag` (for example "ja", "zh-Hans") picks the font: on Windows its UI font, elsewhere
// the Noto CJK face of a Chinese, Japanese or Korean locale.
AppTheme buildAppTheme(Brightness brightness, const std::optional<QColor>& primary,
                       const std::optional<DynamicColors>& dynamic,
                       const QString& languageTag = {});

// The Windows UI font for a language; empty elsewhere.
QString windowsFontFamily(const QString& languageTag);
// The Noto Sans CJK face of ja, ko, zh-Hans and zh-Hant; empty for every other language. Han
// characters are drawn in each language's own forms only when the face is named: a fallback
// takes whichever CJK face comes first.
QString cjkFontFamily(const QString& languageTag);

} // namespace gp
