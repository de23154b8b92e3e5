#pragma once
// How wide a page's content may be and when a page turns compact: the shared rules behind every
// page's layout, as plain functions of the window's size and insets.

#include <QMarginsF>
#include <QSizeF>
#include <QString>

namespace gp {

// Below this window width every page takes its compact form.
inline constexpr double kCompactWidthBelow = 700;
// The widest a centred content column gets.
inline constexpr double kMaxContentWidth = 500;
// The width-limited scroll page's column and its padding.
inline constexpr double kLimitedScrollWidth = 540;
inline constexpr double kLimitedScrollPadding = 16;

struct ScreenLayout {
    bool compact = false;
    bool operator==(const ScreenLayout&) const = default;
};

// Compact below 700; a width that is not a number counts as wide.
ScreenLayout screenLayoutForWidth(double windowWidth);

// What the window gives a layout. On this desktop the system insets, the safe area and the
// keyboard inset are all 0; they stay inputs so that tests can set them.
struct WindowMetrics {
    double width = 0;
    double height = 0;
    QMarginsF viewPadding;
    double keyboardInset = 0;
    double safeAreaBottom = 0;
    bool rightToLeft = false;
};

// A centred column of at most 500 px and the side margins that centre it.
struct CenteredLayout {
    double contentWidth = kMaxContentWidth;
    double left = 0;
    double right = 0;
    bool operator==(const CenteredLayout&) const = default;
    QString toString() const;

    // The layout's constraints give maxWidth (infinite when unbounded); trailingOnly keeps only
    // the system padding of the trailing side.
    static CenteredLayout fromConstraints(const WindowMetrics& window, double maxWidth,
                                          bool trailingOnly);
    // The window's width with the full system padding.
    static CenteredLayout of(const WindowMetrics& window);
};

// An unbounded or NaN width gives the full 500 and does not subtract the insets. Negative and
// NaN insets count as 0, so no layout ever sees a size below 0 or NaN.
CenteredLayout centeredLayoutForWidth(double width, QMarginsF insets = {});

// Insets for content that follows the centred column.
QMarginsF centeredLayoutPadding(const CenteredLayout& layout, double extra,
                                double minHorizontal = 0, double top = 0, double bottom = 0);

// Only the system padding of the trailing side: the left one in right-to-left text.
QMarginsF trailingViewPadding(const WindowMetrics& window);

// The window less the keyboard: the area the page gradient is laid out over; never below 0.
QSizeF decorativeCanvasSize(const WindowMetrics& window);

// The window's width in logical pixels (0 for a width that is not a number or below 0).
double windowWidthOf(const WindowMetrics& window);
double windowHeightOf(const WindowMetrics& window);

// The offset of the side panel's gradient: in right-to-left text the panel sits at the right
// edge, so its part of the window's gradient starts at window width - panel width.
double sidePanelGradientOffset(const WindowMetrics& window, double panelWidth);

} // namespace gp
