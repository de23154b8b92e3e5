/*
 * Builds a theme from a brightness, two optional colour sources and a language tag. The colour
 * sources decide only the seed, from which the whole scheme is then generated, while the tag
 * decides the font and the platform the button padding. The functions keep no state of their own.
 */
#include "foundation/theme/app_theme.h"

#include "foundation/utils/platform.h"

namespace gp {

QColor appSeed(const std::optional<QColor>& primary, const std::optional<DynamicColors>& dynamic) {
    if (primary)
        return *primary;
    // This is the light scheme's primary for both brightnesses, a tone made from the accent and
    // not the accent itself. fromSeed uses only its hue and chroma, so its light-scheme tone does
    // not carry over into a dark theme.
    if (dynamic)
        return dynamic->scheme.primary;
    return QColor::fromRgba(kDefaultSeedColor);
}

ColorScheme appSeedColor(Brightness brightness, const std::optional<QColor>& primary,
                         const std::optional<DynamicColors>& dynamic) {
    return ColorScheme::fromSeed(appSeed(primary, dynamic), brightness);
}

// Tags are compared whole and with case, so "ja" matches but "ja-JP" or a bare "zh" falls through
// to the last line.
QString windowsFontFamily(const QString& languageTag) {
    if (languageTag == QLatin1String("ja"))
        return QStringLiteral("Yu Gothic UI");
    if (languageTag == QLatin1String("ko"))
        return QStringLiteral("Malgun Gothic");
    if (languageTag == QLatin1String("zh-Hans"))
        return QStringLiteral("Microsoft YaHei UI");
    if (languageTag == QLatin1String("zh-Hant"))
        return QStringLiteral("Microsoft JhengHei UI");
    return QStringLiteral("Segoe UI Variable Display");
}

QString cjkFontFamily(const QString& languageTag) {
    if (languageTag == QLatin1String("ja"))
        return QStringLiteral("Noto Sans CJK JP");
    if (languageTag == QLatin1String("ko"))
        return QStringLiteral("Noto Sans CJK KR");
    if (languageTag == QLatin1String("zh-Hans"))
        return QStringLiteral("Noto Sans CJK SC");
    if (languageTag == QLatin1String("zh-Hant"))
        return QStringLiteral("Noto Sans CJK TC");
    return {};
}

AppTheme buildAppTheme(Brightness brightness, const std::optional<QColor>& primary,
                       const std::optional<DynamicColors>& dynamic, const QString& languageTag) {
    AppTheme theme;
    theme.colors = appSeedColor(brightness, primary, dynamic);
    // With an empty tag, Windows still gets a named font, while the other platforms get an empty
    // family.
    if (isCurrentPlatformIn({TargetPlatform::windows}))
        theme.fontFamily = windowsFontFamily(languageTag);
    else
        theme.fontFamily = cjkFontFamily(languageTag);
    // The order is left, top, right, bottom: only the vertical padding shrinks off the desktop,
    // from 16 to 8.
    theme.buttonPadding = isDesktop() ? QMarginsF(16, 16, 16, 16) : QMarginsF(16, 8, 16, 8);
    return theme;
}

} // namespace gp
