/*
 * Sheet and action bar measures are computed from the window's insets, with minimums that keep
 * content off the edge. A label's height is measured by a real text layout and can then be passed
 * on to size the bar's button.
 */
#include "screens/dialogs/sheet_metrics.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace gp {

QMarginsF sheetFramePadding(const WindowMetrics& metrics) {
    return {16, 16, 16, std::max(0.0, 16 - metrics.viewPadding.bottom())};
}

QMarginsF confirmSheetPadding(const WindowMetrics& metrics) {
    // An inset of 10 leaves 16; from 16 upwards the minimum of 10 holds.
    return {16, 16, 16, std::max(10.0, 26 - metrics.viewPadding.bottom())};
}

double labelTextHeight(const QFont& font, double textScale) {
    QFont scaled = font;
    // A font sized in points reports a pixel size of -1, so the scale goes to whichever unit the
    // font uses.
    if (scaled.pixelSize() > 0)
        scaled.setPixelSize(std::max(1, int(std::lround(scaled.pixelSize() * textScale))));
    else
        scaled.setPointSizeF(scaled.pointSizeF() * textScale);
    QTextLayout layout(QStringLiteral("Ag"), scaled);
    layout.beginLayout();
    double height = 0;
    for (int lines = 0; lines < 2; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // At this width "Ag" fits on the first line, so the next createLine is normally invalid
        // and ends the loop.
        line.setLineWidth(1e6);
        height += line.height();
    }
    layout.endLayout();
    return std::ceil(height);
}

BottomActionBarMetrics bottomActionBarMetrics(double labelHeight, const WindowMetrics& metrics) {
    BottomActionBarMetrics bar;
    // A label of 16.2 counts as 17 and gives 49; up to 16 the minimum of 48 holds.
    bar.buttonHeight = std::max(48.0, 32 + std::ceil(labelHeight));
    const double viewPaddingBottom = metrics.viewPadding.bottom();
    bar.bottomPadding =
        metrics.keyboardInset > viewPaddingBottom ? 8.0 : std::max(16.0, viewPaddingBottom);
    return bar;
}

} // namespace gp
