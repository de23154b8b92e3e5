#pragma once
// A full light or dark colour scheme of Material 3's colour roles, generated from one seed
// colour through tonal palettes.

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <array>

namespace gp {

enum class Brightness { light, dark };

struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground, surface, onSurface;
    QColor surfaceVariant, onSurfaceVariant, outline, outlineVariant;
    QColor shadow, scrim, inverseSurface, onInverseSurface, inversePrimary, surfaceTint;
    // The surface tones that containers, bars and sheets sit on, lowest to highest emphasis.
    QColor surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow;
    QColor surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;

    bool operator==(const ColorScheme&) const = default;

    // The Material 3 tonal-spot scheme of the seed: primary from the seed's hue (chroma at
    // least 48), secondary muted, tertiary 60 degrees on, neutrals nearly grey, error red;
    // tones 40/100/90/10 for light and 80/20/30/90 for dark.
    static ColorScheme fromSeed(QColor seed, Brightness brightness);

    // Every role by its name, for the views.
    QVariantMap toVariantMap() const;
    QString toString() const;
};

// Each role moved the fraction t (0..1) of the way from a to b, channel by channel; the
// brightness is b's once t is past the middle.
ColorScheme lerp(const ColorScheme& a, const ColorScheme& b, double t);

} // namespace gp
