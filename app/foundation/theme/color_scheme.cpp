/*
 * Generates a light or dark scheme from a seed colour, and converts or blends finished schemes.
 * fromSeed takes the seed's hue and chroma, sets up six palettes and fills each role with a tone
 * of one of them. The map, the text and the blend instead walk one table of names and member
 * pointers, so they cover the same colours. Brightness is not in that table: the text and the
 * blend handle it themselves, and the map leaves it out.
 */
#include "foundation/theme/color_scheme.h"

#include "foundation/theme/hct.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace gp {

namespace {

struct Role {
    const char* name;
    QColor ColorScheme::*member;
};

// A colour added to ColorScheme needs an entry here too. Without it lerp would leave that colour
// invalid in its result, and the map and the text would omit it.
constexpr std::array kRoles{
    Role{"primary", &ColorScheme::primary},
    Role{"onPrimary", &ColorScheme::onPrimary},
    Role{"primaryContainer", &ColorScheme::primaryContainer},
    Role{"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    Role{"secondary", &ColorScheme::secondary},
    Role{"onSecondary", &ColorScheme::onSecondary},
    Role{"secondaryContainer", &ColorScheme::secondaryContainer},
    Role{"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    Role{"tertiary", &ColorScheme::tertiary},
    Role{"onTertiary", &ColorScheme::onTertiary},
    Role{"tertiaryContainer", &ColorScheme::tertiaryContainer},
    Role{"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    Role{"error", &ColorScheme::error},
    Role{"onError", &ColorScheme::onError},
    Role{"errorContainer", &ColorScheme::errorContainer},
    Role{"onErrorContainer", &ColorScheme::onErrorContainer},
    Role{"background", &ColorScheme::background},
    Role{"onBackground", &ColorScheme::onBackground},
    Role{"surface", &ColorScheme::surface},
    Role{"onSurface", &ColorScheme::onSurface},
    Role{"surfaceVariant", &ColorScheme::surfaceVariant},
    Role{"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    Role{"outline", &ColorScheme::outline},
    Role{"outlineVariant", &ColorScheme::outlineVariant},
    Role{"shadow", &ColorScheme::shadow},
    Role{"scrim", &ColorScheme::scrim},
    Role{"inverseSurface", &ColorScheme::inverseSurface},
    Role{"onInverseSurface", &ColorScheme::onInverseSurface},
    Role{"inversePrimary", &ColorScheme::inversePrimary},
    Role{"surfaceTint", &ColorScheme::surfaceTint},
    Role{"surfaceDim", &ColorScheme::surfaceDim},
    Role{"surfaceBright", &ColorScheme::surfaceBright},
    Role{"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    Role{"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    Role{"surfaceContainer", &ColorScheme::surfaceContainer},
    Role{"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    Role{"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
};

QColor toneOf(const TonalPalette& palette, double tone) {
    return QColor(palette.tone(tone));
}

// Rounds to nearest, so halfway from 0 to 255 is 127.5 and gives 128. The clamp matters when t
// leaves 0..1: at 1.2 the same pair would give 306, which QColor does not accept.
int lerpChannel(int a, int b, double t) {
    return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

// Blends the stored sRGB values directly, without going through hue or tone, and treats alpha like
// the other channels.
QColor lerpColor(const QColor& a, const QColor& b, double t) {
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

} // namespace

ColorScheme ColorScheme::fromSeed(QColor seed, Brightness brightness) {
    // rgb() leaves out the alpha, so a translucent seed gives the same scheme as an opaque one.
    // The seed's own tone is not used below.
    const Hct hct = Hct::fromArgb(seed.rgb());
    // A seed of chroma 10 is raised to 48 and one of 80 stays at 80, so even a greyish seed yields
    // a clearly coloured primary.
    const TonalPalette a1(hct.hue, std::max(48.0, hct.chroma));
    const TonalPalette a2(hct.hue, 16.0);
    // The sum can pass 360: a hue of 330 gives 390, which Hct::toArgb wraps to 30.
    const TonalPalette a3(hct.hue + 60.0, 24.0);
    const TonalPalette n1(hct.hue, 4.0);
    const TonalPalette n2(hct.hue, 8.0);
    // Fixed hue and chroma, so the error roles are the same for every seed.
    const TonalPalette err(25.0, 84.0);

    ColorScheme s;
    s.brightness = brightness;
    const bool light = brightness == Brightness::light;
    // Accent roles: (colour, on colour, container, on container).
    const auto accent = [light](const TonalPalette& p, QColor& c, QColor& on, QColor& container,
                                QColor& onContainer) {
        // Each colour and its "on" partner lie at least 60 tones apart, which keeps text readable:
        // 40 against 100 and 90 against 10 in light, 80 against 20 and 30 against 90 in dark.
        c = toneOf(p, light ? 40 : 80);
        on = toneOf(p, light ? 100 : 20);
        container = toneOf(p, light ? 90 : 30);
        onContainer = toneOf(p, light ? 10 : 90);
    };
    accent(a1, s.primary, s.onPrimary, s.primaryContainer, s.onPrimaryContainer);
    accent(a2, s.secondary, s.onSecondary, s.secondaryContainer, s.onSecondaryContainer);
    accent(a3, s.tertiary, s.onTertiary, s.tertiaryContainer, s.onTertiaryContainer);
    accent(err, s.error, s.onError, s.errorContainer, s.onErrorContainer);
    // Dark: the surface family's base tone, below the lowest raised container (10), so that
    // cards and rows on the page stand out from it.
    s.background = toneOf(n1, light ? 99 : 6);
    s.onBackground = toneOf(n1, light ? 10 : 90);
    // Copies, so these two lines must follow the background pair; a change to the background tones
    // then reaches the surface as well.
    s.surface = s.background;
    s.onSurface = s.onBackground;
    s.surfaceVariant = toneOf(n2, light ? 90 : 30);
    s.onSurfaceVariant = toneOf(n2, light ? 30 : 80);
    s.outline = toneOf(n2, light ? 50 : 60);
    s.outlineVariant = toneOf(n2, light ? 80 : 30);
    // Tone 0 in both brightnesses: shadow and scrim do not follow the mode.
    s.shadow = toneOf(n1, 0);
    s.scrim = toneOf(n1, 0);
    // The inverse roles borrow from the opposite mode: in light, inversePrimary is tone 80, the
    // dark scheme's primary, and in dark it is 40, the light one's.
    s.inverseSurface = toneOf(n1, light ? 20 : 90);
    s.onInverseSurface = toneOf(n1, light ? 95 : 20);
    s.inversePrimary = toneOf(a1, light ? 80 : 40);
    s.surfaceTint = s.primary;
    // The neutral palette's tones of the surface family: light climbs down from 100, dark up
    // from 4, so that a higher container always stands out more from the background.
    s.surfaceDim = toneOf(n1, light ? 87 : 6);
    // In dark, 24 lies above even the highest container (22); in light, 98 lies between the
    // background (99) and the low container (96).
    s.surfaceBright = toneOf(n1, light ? 98 : 24);
    s.surfaceContainerLowest = toneOf(n1, light ? 100 : 4);
    s.surfaceContainerLow = toneOf(n1, light ? 96 : 10);
    s.surfaceContainer = toneOf(n1, light ? 94 : 12);
    s.surfaceContainerHigh = toneOf(n1, light ? 92 : 17);
    s.surfaceContainerHighest = toneOf(n1, light ? 90 : 22);
    return s;
}

// QVariantMap sorts by key, so the table's order does not show in the result.
QVariantMap ColorScheme::toVariantMap() const {
    QVariantMap map;
    for (const auto& role : kRoles)
        map.insert(QString::fromLatin1(role.name), this->*role.member);
    return map;
}

// HexArgb writes the alpha as well, so two colours that differ only in alpha give different texts.
QString ColorScheme::toString() const {
    QStringList parts{QStringLiteral("brightness: ") + (brightness == Brightness::light
                                                            ? QStringLiteral("light")
                                                            : QStringLiteral("dark"))};
    for (const auto& role : kRoles)
        parts << QString::fromLatin1(role.name) + QStringLiteral(": ") +
                     (this->*role.member).name(QColor::HexArgb);
    return QStringLiteral("ColorScheme(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

ColorScheme lerp(const ColorScheme& a, const ColorScheme& b, double t) {
    ColorScheme s;
    // Brightness cannot be blended, so it switches in one step; at exactly 0.5 it is already b's.
    s.brightness = t < 0.5 ? a.brightness : b.brightness;
    for (const auto& role : kRoles)
        s.*role.member = lerpColor(a.*role.member, b.*role.member, t);
    return s;
}

} // namespace gp
