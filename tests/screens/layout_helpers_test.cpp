// The layout rules of every page (compact width, centred column, padding, canvas) and the page
// gradient's geometry, in both reading directions.

#include "screens/kit/background/page_gradient.h"
#include "screens/kit/layout/screen_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace gp;

namespace {
// Stands for a layout without a bound on its width.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");
} // namespace

TEST(ScreenLayout, CompactBelow700AndANaNWidthIsWide) {
    EXPECT_TRUE(screenLayoutForWidth(699).compact);
    EXPECT_FALSE(screenLayoutForWidth(700).compact);
    EXPECT_TRUE(screenLayoutForWidth(0).compact);
    // A comparison with NaN is false, so a test of the form "width < 700" leaves such a width on
    // the wide side.
    EXPECT_FALSE(screenLayoutForWidth(kNaN).compact);
    EXPECT_FALSE(screenLayoutForWidth(kInf).compact);
}

TEST(CenteredLayout, WidthTable) {
    struct Row {
        const char* name;
        double width;
        QMarginsF insets;
        CenteredLayout expected;
    };
    // Expected values are content width, left and right; the content stops at 500. For "insets"
    // the left inset of 20 leaves 980, of which 480 are spare: 20 + 240 = 260 on the left, 240 on
    // the right. An unbounded or NaN width has no spare room to share out, so just the insets
    // remain. Broken insets count as 0: (600 - 500) / 2 = 50 on both sides.
    const Row rows[] = {
        {"narrow", 400, {}, {400, 0, 0}},
        {"wide", 1000, {}, {500, 250, 250}},
        {"insets", 1000, {20, 0, 0, 0}, {500, 260, 240}},
        {"unbounded", kInf, {20, 0, 8, 0}, {500, 20, 8}},
        {"not a number", kNaN, {}, {500, 0, 0}},
        {"insets wider than the width", 30, {20, 0, 20, 0}, {0, 20, 20}},
        {"broken insets", 600, {kNaN, 0, -5, 0}, {500, 50, 50}},
    };
    for (const auto& row : rows) {
        const CenteredLayout layout = centeredLayoutForWidth(row.width, row.insets);
        EXPECT_EQ(layout, row.expected) << row.name << ": " << layout.toString().toStdString();
        EXPECT_GE(layout.contentWidth, 0) << row.name;
    }
}

TEST(CenteredLayout, PaddingKeepsTheMinimumAndAddsTheExtra) {
    const CenteredLayout wide = centeredLayoutForWidth(1000);
    // Each side is the larger of the layout's own side and the minimum, plus the extra: max(250,
    // 16) + 8 = 258, and for the narrow layout below max(0, 16) + 8 = 24.
    EXPECT_EQ(centeredLayoutPadding(wide, 8, 16, 4, 12), QMarginsF(258, 4, 258, 12));
    const CenteredLayout narrow = centeredLayoutForWidth(400);
    EXPECT_EQ(centeredLayoutPadding(narrow, 8, 16), QMarginsF(24, 0, 24, 0));
    EXPECT_EQ(centeredLayoutPadding(narrow, 0), QMarginsF(0, 0, 0, 0));
}

TEST(CenteredLayout, FromConstraintsTrailingOnlyFollowsTheReadingDirection) {
    WindowMetrics window;
    window.width = 1000;
    window.viewPadding = QMarginsF(30, 0, 10, 0);
    // Left to right: only the right inset counts.
    EXPECT_EQ(CenteredLayout::fromConstraints(window, 800, true), (CenteredLayout{500, 145, 155}));
    window.rightToLeft = true;
    // Now the left inset of 30 is the trailing one: 770 remain, 270 are spare, which gives 30 +
    // 135 = 165 on the left and 135 on the right.
    EXPECT_EQ(CenteredLayout::fromConstraints(window, 800, true), (CenteredLayout{500, 165, 135}));
    // Both insets without trailingOnly; an unbounded constraint takes the window's width.
    EXPECT_EQ(CenteredLayout::fromConstraints(window, kInf, false),
              (CenteredLayout{500, 260, 240}));
    EXPECT_EQ(CenteredLayout::fromConstraints(window, kNaN, false), CenteredLayout::of(window));
    EXPECT_EQ(trailingViewPadding(window), QMarginsF(30, 0, 0, 0));
}

TEST(DecorativeCanvas, TheKeyboardShortensItButNeverBelowZero) {
    WindowMetrics window;
    window.width = 820;
    window.height = 680;
    EXPECT_EQ(decorativeCanvasSize(window), QSizeF(820, 680));
    window.keyboardInset = 300;
    // 680 - 300 = 380; the keyboard of 900 below would give -220 and is held at 0.
    EXPECT_EQ(decorativeCanvasSize(window), QSizeF(820, 380));
    window.keyboardInset = 900;
    EXPECT_EQ(decorativeCanvasSize(window), QSizeF(820, 0));
    window.width = kNaN;
    EXPECT_EQ(windowWidthOf(window), 0);
}

TEST(PageGradient, TurnsAgainstTheReadingDirectionAndTheSidePanelFollowsIt) {
    // The line runs through the centre (400, 300) and reaches 300, half the height, to either side
    // of it.
    const QRectF rect(0, 0, 800, 600);
    const double dx = 300 * std::sin(PageGradient::kRotationRadians);
    const double dy = 300 * std::cos(PageGradient::kRotationRadians);
    const QLineF ltr = PageGradient::line(rect, false);
    const QLineF rtl = PageGradient::line(rect, true);
    // Left to right: from above left of the centre to below right of it.
    EXPECT_NEAR(ltr.p1().x(), 400 - dx, 1e-9);
    EXPECT_NEAR(ltr.p1().y(), 300 - dy, 1e-9);
    EXPECT_NEAR(ltr.p2().x(), 400 + dx, 1e-9);
    EXPECT_NEAR(ltr.p2().y(), 300 + dy, 1e-9);
    // Right to left mirrors it.
    EXPECT_NEAR(rtl.p1().x(), 400 + dx, 1e-9);
    EXPECT_NEAR(rtl.p2().x(), 400 - dx, 1e-9);
    EXPECT_NEAR(rtl.p1().y(), ltr.p1().y(), 1e-9);
    // QLineF counts angles counter-clockwise from the right, so 270 points straight down; the
    // gradient leans 15 degrees away from that.
    EXPECT_NEAR(std::abs(ltr.angle() - 270), 15, 1e-9);

    const auto scheme = ColorScheme::fromSeed(QColor::fromRgba(0xFFB8AA2E), Brightness::light);
    const PageGradient gradient = pageGradient(scheme);
    const QGradientStops stops = gradient.shader(rect, false).stops();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[1].first, 0.32);
    // rgb() leaves the alpha out, so the colour is compared here and the faintness on its own
    // below.
    EXPECT_EQ(stops[0].second.rgb(), scheme.primary.rgb());
    EXPECT_EQ(stops[2].second.rgb(), scheme.secondary.rgb());
    for (const auto& stop : stops)
        EXPECT_LT(stop.second.alphaF(), 0.2); // faint

    WindowMetrics window;
    window.width = 1000;
    EXPECT_EQ(sidePanelGradientOffset(window, 240), 0);
    window.rightToLeft = true;
    // The panel's left edge in a mirrored window: 1000 - 240 = 760.
    EXPECT_EQ(sidePanelGradientOffset(window, 240), 760);
}
