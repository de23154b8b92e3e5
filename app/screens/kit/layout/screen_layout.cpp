/*
 * Turns a window's size and insets into column widths, margins and offsets, with no state between
 * calls. CenteredLayout's fromConstraints and of pick a width and insets and hand them to
 * centeredLayoutForWidth, which does the arithmetic; centeredLayoutPadding then turns such a
 * layout into margins. Insets go through sane first, so a NaN can't spread through the sums.
 */
#include "screens/kit/layout/screen_layout.h"

#include <algorithm>
#include <cmath>

namespace gp {

namespace {

// A size from outside: NaN, infinite and negative values are 0.
double sane(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

QMarginsF saneInsets(const QMarginsF& insets) {
    return {sane(insets.left()), sane(insets.top()), sane(insets.right()), sane(insets.bottom())};
}

} // namespace

ScreenLayout screenLayoutForWidth(double windowWidth) {
    return {!std::isnan(windowWidth) && windowWidth < kCompactWidthBelow};
}

QString CenteredLayout::toString() const {
    return QStringLiteral("CenteredLayout(contentWidth: %1, left: %2, right: %3)")
        .arg(contentWidth)
        .arg(left)
        .arg(right);
}

CenteredLayout centeredLayoutForWidth(double width, QMarginsF insets) {
    insets = saneInsets(insets);
    if (!std::isfinite(width))
        return {kMaxContentWidth, insets.left(), insets.right()};
    // With width 800 and insets of 20 left and 0 right, available is 780, content 500 and side
    // 140, so left is 160 and right 140: the column is centred between the insets, not in the
    // window.
    const double available = std::max(0.0, width - (insets.left() + insets.right()));
    const double content = std::min(available, kMaxContentWidth);
    const double side = std::max(0.0, (available - content) / 2);
    return {content, insets.left() + side, insets.right() + side};
}

CenteredLayout CenteredLayout::fromConstraints(const WindowMetrics& window, double maxWidth,
                                               bool trailingOnly) {
    // A finite constraint wins over the window's width, even when it is the wider one.
    const double width = std::isfinite(maxWidth) ? maxWidth : window.width;
    return centeredLayoutForWidth(width,
                                  trailingOnly ? trailingViewPadding(window) : window.viewPadding);
}

CenteredLayout CenteredLayout::of(const WindowMetrics& window) {
    return centeredLayoutForWidth(window.width, window.viewPadding);
}

// minHorizontal is a floor for the side margins and extra comes on top: left 0, minHorizontal 16
// and extra 8 give 24.
QMarginsF centeredLayoutPadding(const CenteredLayout& layout, double extra, double minHorizontal,
                                double top, double bottom) {
    return {std::max(layout.left, minHorizontal) + extra, top,
            std::max(layout.right, minHorizontal) + extra, bottom};
}

QMarginsF trailingViewPadding(const WindowMetrics& window) {
    const QMarginsF padding = saneInsets(window.viewPadding);
    return window.rightToLeft ? QMarginsF(padding.left(), 0, 0, 0)
                              : QMarginsF(0, 0, padding.right(), 0);
}

QSizeF decorativeCanvasSize(const WindowMetrics& window) {
    const double height = sane(window.height);
    return {sane(window.width), std::max(0.0, height - sane(window.keyboardInset))};
}

double windowWidthOf(const WindowMetrics& window) {
    return sane(window.width);
}
double windowHeightOf(const WindowMetrics& window) {
    return sane(window.height);
}

double sidePanelGradientOffset(const WindowMetrics& window, double panelWidth) {
    // In right-to-left, a window of 1000 and a panel of 300 give 700; a panel wider than the
    // window gives 0.
    return window.rightToLeft ? std::max(0.0, windowWidthOf(window) - sane(panelWidth)) : 0;
}

} // namespace gp
