// The tonal generator and the theme builder: the seed rule, tones, hues and contrast of the
// generated schemes, and the per-platform theme details.

#include "foundation/theme/app_theme.h"
#include "foundation/theme/hct.h"
#include "foundation/utils/platform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gp;

namespace {

// yFromLstar works on a scale of 0 to 100; the division gives the relative luminance from 0 to 1
// that the contrast formula expects.
double luminance(const QColor& c) {
    return yFromLstar(lstarFromArgb(c.rgb())) / 100.0;
}

// The WCAG contrast ratio. Taking the larger luminance as the numerator makes the argument order
// irrelevant. Equal colours give 1, black on white gives 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Hue is an angle, so the shorter way round counts. For 350 and 10 the plain difference is 340,
// and min(340, 20) gives 20.
double hueDistance(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// The stored colour and the seed of the dynamic scheme differ from each other and from the
// fallback, so the expected seed tells which input won.
const QColor kStored = QColor::fromRgba(0xFF1565C0);
const DynamicColors kDynamic{
    ColorScheme::fromSeed(QColor::fromRgba(0xFF00897B), Brightness::light)};

struct SeedCase {
    const char* name;
    std::optional<QColor> primary;
    std::optional<DynamicColors> dynamic;
    QColor expectedSeed;
};

class SeedRule : public ::testing::TestWithParam<SeedCase> {};

} // namespace

// Compares whole schemes with ones generated directly from the expected seed, so a theme that
// picks the right seed but ignores it, or mixes up the brightness, fails as well.
TEST_P(SeedRule, ChoosesTheSeedAndGeneratesBothSchemesFromIt) {
    const auto& c = GetParam();
    EXPECT_EQ(appSeed(c.primary, c.dynamic), c.expectedSeed);
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        EXPECT_EQ(appSeedColor(brightness, c.primary, c.dynamic),
                  ColorScheme::fromSeed(c.expectedSeed, brightness));
        EXPECT_EQ(buildAppTheme(brightness, c.primary, c.dynamic).colors.brightness, brightness);
    }
}

// The stored colour comes first, then the dynamic scheme, then the fixed fallback. For the dynamic
// scheme the seed is its primary colour, not the colour that scheme was once generated from.
INSTANTIATE_TEST_SUITE_P(
    Theme, SeedRule,
    ::testing::Values(SeedCase{"nothing", std::nullopt, std::nullopt, QColor::fromRgba(0xFFB8AA2E)},
                      SeedCase{"stored", kStored, std::nullopt, kStored},
                      SeedCase{"dynamic", std::nullopt, kDynamic, kDynamic.scheme.primary},
                      SeedCase{"storedBeatsDynamic", kStored, kDynamic, kStored}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Hct, RoundTripsSrgbColours) {
    for (const QRgb argb : {0xFFB8AA2E, 0xFF1565C0, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080,
                            0xFFFFFFFF, 0xFF000000, 0xFF7B1FA2, 0xFF03DAC6}) {
        const QRgb back = Hct::fromArgb(argb).toArgb();
        // One step per channel is allowed, because the way back ends in rounding to 8 bits. White,
        // black and grey are among the inputs since their hue carries no information and must not
        // disturb the result.
        EXPECT_LE(std::abs(qRed(back) - qRed(argb)), 1) << std::hex << argb;
        EXPECT_LE(std::abs(qGreen(back) - qGreen(argb)), 1) << std::hex << argb;
        EXPECT_LE(std::abs(qBlue(back) - qBlue(argb)), 1) << std::hex << argb;
    }
}

TEST(Hct, OutOfGamutKeepsToneAndHue) {
    // Far more chroma than sRGB holds at these tones: the chroma gives way, not the tone.
    for (const double hue : {30.0, 140.0, 265.0}) {
        for (const double tone : {10.0, 50.0, 90.0}) {
            const Hct requested{hue, 150.0, tone};
            // Converting to sRGB and back shows which colour was really produced, as requested
            // itself keeps the impossible chroma.
            const Hct got = Hct::fromArgb(requested.toArgb());
            // The tone is held tightly, since contrast depends on it; the hue may drift by up to 4
            // degrees.
            EXPECT_NEAR(got.tone, tone, 0.6) << hue << " " << tone;
            EXPECT_LT(got.chroma, 150.0);
            EXPECT_LT(hueDistance(got.hue, hue), 4.0) << hue << " " << tone;
        }
    }
}

TEST(ColorScheme, RolesHaveTheirTonesHueAndContrast) {
    for (const QRgb seed : {0xFFB8AA2E, 0xFF1565C0, 0xFFE91E63, 0xFF4CAF50, 0xFF9E9E9E}) {
        // Kept for the hue check further down, which compares the generated primary with the seed.
        const double seedHue = Hct::fromArgb(seed).hue;
        for (const auto brightness : {Brightness::light, Brightness::dark}) {
            const bool light = brightness == Brightness::light;
            const auto s = ColorScheme::fromSeed(QColor::fromRgba(seed), brightness);
            const auto tone = [](const QColor& c) { return lstarFromArgb(c.rgb()); };
            // Each role has a fixed tone per brightness, whatever the seed. The margin of 0.6
            // covers the rounding of channels to 8 bits.
            EXPECT_NEAR(tone(s.primary), light ? 40 : 80, 0.6);
            EXPECT_NEAR(tone(s.onPrimary), light ? 100 : 20, 0.6);
            EXPECT_NEAR(tone(s.primaryContainer), light ? 90 : 30, 0.6);
            EXPECT_NEAR(tone(s.background), light ? 99 : 6, 0.6);
            EXPECT_NEAR(tone(s.onSurfaceVariant), light ? 30 : 80, 0.6);
            EXPECT_NEAR(tone(s.error), light ? 40 : 80, 0.6);
            EXPECT_NEAR(tone(s.surfaceContainer), light ? 94 : 12, 0.6);
            // Each container level stands out more from the background than the one below, and
            // the lowest raised one already does (a card on the page must not vanish).
            EXPECT_GT(std::abs(tone(s.surfaceContainerLow) - tone(s.background)), 2.0);
            // Ordered from lowest to highest. The distance is absolute because the direction
            // flips: surfaceContainer is darker than the background in the light scheme (94
            // against 99) and lighter in the dark one (12 against 6).
            const QColor levels[] = {s.surfaceContainerLow, s.surfaceContainer,
                                     s.surfaceContainerHigh, s.surfaceContainerHighest};
            // Starts at 1, as each level is compared with the one before it.
            for (size_t i = 1; i < std::size(levels); ++i)
                EXPECT_GT(std::abs(tone(levels[i]) - tone(s.background)),
                          std::abs(tone(levels[i - 1]) - tone(s.background)))
                    << i;
            EXPECT_LT(tone(s.surfaceDim), tone(s.surfaceBright));
            EXPECT_GE(contrast(s.surfaceContainerHighest, s.onSurface), 4.5);
            // A nearly grey seed such as 0xFF9E9E9E has no meaningful hue, so there is nothing for
            // the primary to match.
            if (Hct::fromArgb(seed).chroma > 10) {
                EXPECT_LT(hueDistance(Hct::fromArgb(s.primary.rgb()).hue, seedHue), 3.0);
            }
            // The pairs text is drawn in stay readable (WCAG AA for body text).
            EXPECT_GE(contrast(s.primary, s.onPrimary), 4.5);
            EXPECT_GE(contrast(s.primaryContainer, s.onPrimaryContainer), 4.5);
            EXPECT_GE(contrast(s.secondaryContainer, s.onSecondaryContainer), 4.5);
            EXPECT_GE(contrast(s.error, s.onError), 4.5);
            EXPECT_GE(contrast(s.surface, s.onSurface), 4.5);
            EXPECT_GE(contrast(s.surfaceVariant, s.onSurfaceVariant), 4.5);
            EXPECT_EQ(s.brightness, brightness);
        }
    }
}

TEST(ColorScheme, PrimaryIsColourfulEvenFromAGreySeedButNeutralsStayNearlyGrey) {
    const auto s = ColorScheme::fromSeed(QColor::fromRgba(0xFF9E9E9E), Brightness::light);
    // The seed has almost no chroma, so a value above 30 must come from a minimum that the
    // generator applies to the primary. The background gets no such lift.
    EXPECT_GT(Hct::fromArgb(s.primary.rgb()).chroma, 30.0);
    EXPECT_LT(Hct::fromArgb(s.background.rgb()).chroma, 6.0);
}

TEST(ColorScheme, LerpRunsFromOneSchemeToTheOther) {
    const auto a = ColorScheme::fromSeed(QColor::fromRgba(0xFFB8AA2E), Brightness::light);
    const auto b = ColorScheme::fromSeed(QColor::fromRgba(0xFFB8AA2E), Brightness::dark);
    // The ends are compared exactly: an animation must land on the scheme itself, not on a rounded
    // neighbour of it.
    EXPECT_EQ(lerp(a, b, 0.0), a);
    EXPECT_EQ(lerp(a, b, 1.0), b);
    const auto mid = lerp(a, b, 0.5);
    // Half way, a channel is the mean of both ends, give or take one for rounding.
    EXPECT_NEAR(mid.background.red(), (a.background.red() + b.background.red()) / 2.0, 1.0);
    // The map, which is looked up by role name, carries surfaceTint as the primary colour.
    EXPECT_EQ(a.toVariantMap().value("surfaceTint").value<QColor>(), a.primary);
    // A role added to or dropped from the map must be reflected in this number.
    EXPECT_EQ(a.toVariantMap().size(), 37);
    EXPECT_EQ(a.toVariantMap().value("surfaceContainerHigh").value<QColor>(),
              a.surfaceContainerHigh);
}

TEST(AppTheme, FontAndButtonPaddingFollowThePlatform) {
    struct Row {
        TargetPlatform platform;
        const char* tag;
        QString font;
        QMarginsF padding;
    };
    // An empty font means that no family is forced, as for Greek on macOS. On Windows a language
    // without a font of its own, such as German, still gets a named one. QMarginsF takes left,
    // top, right, bottom, so the mobile rows have 8 above and below instead of 16.
    const Row rows[] = {
        {TargetPlatform::macos, "ja", "Noto Sans CJK JP", {16, 16, 16, 16}},
        {TargetPlatform::macos, "ko", "Noto Sans CJK KR", {16, 16, 16, 16}},
        {TargetPlatform::macos, "zh-Hans", "Noto Sans CJK SC", {16, 16, 16, 16}},
        {TargetPlatform::macos, "zh-Hant", "Noto Sans CJK TC", {16, 16, 16, 16}},
        {TargetPlatform::macos, "el", QString(), {16, 16, 16, 16}},
        {TargetPlatform::linux, "en", QString(), {16, 16, 16, 16}},
        {TargetPlatform::windows, "ja", "Yu Gothic UI", {16, 16, 16, 16}},
        {TargetPlatform::windows, "ko", "Malgun Gothic", {16, 16, 16, 16}},
        {TargetPlatform::windows, "zh-Hans", "Microsoft YaHei UI", {16, 16, 16, 16}},
        {TargetPlatform::windows, "zh-Hant", "Microsoft JhengHei UI", {16, 16, 16, 16}},
        {TargetPlatform::windows, "de", "Segoe UI Variable Display", {16, 16, 16, 16}},
        {TargetPlatform::android, "ja", "Noto Sans CJK JP", {16, 8, 16, 8}},
        {TargetPlatform::ios, "en", QString(), {16, 8, 16, 8}},
    };
    for (const auto& row : rows) {
        // Must precede buildAppTheme, which gets no platform argument and depends on this
        // process-wide override.
        setPlatformForTesting(row.platform);
        const auto theme = buildAppTheme(Brightness::light, std::nullopt, std::nullopt, row.tag);
        EXPECT_EQ(theme.fontFamily, row.font) << row.tag;
        EXPECT_EQ(theme.buttonPadding, row.padding) << row.tag;
        EXPECT_EQ(theme.horizontalDensity, -1);
        EXPECT_EQ(theme.verticalDensity, -1);
    }
    // Lifts the override so that later tests see the real platform. The loop uses EXPECT and not
    // ASSERT, since a failing ASSERT would return before this line.
    setPlatformForTesting(std::nullopt);
}
