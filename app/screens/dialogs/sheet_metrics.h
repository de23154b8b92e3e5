#pragma once
// The measures of sheets and of the bottom action bar, from the window's insets.

#include "screens/kit/layout/screen_layout.h"

#include <QFont>
#include <QMarginsF>

namespace gp {

// A sheet frame's padding unless its caller gives one: 16 on the left, top and right, and at
// the bottom what the system's bottom padding leaves of 16.
QMarginsF sheetFramePadding(const WindowMetrics& metrics);
// The confirmation sheet's: 16, 16, 16 and at least 10 at the bottom, 26 without insets.
QMarginsF confirmSheetPadding(const WindowMetrics& metrics);

struct BottomActionBarMetrics {
    double buttonHeight = 48;
    double bottomPadding = 16;
    bool operator==(const BottomActionBarMetrics&) const = default;
};

// The height of "Ag" laid out in `font` at `textScale`, at most two lines, rounded up.
double labelTextHeight(const QFont& font, double textScale = 1.0);
// The button fits the label with 16 above and below, and is at least 48 high; above an open
// keyboard the bar sits 8 from it, else it keeps clear of the system's bottom padding.
BottomActionBarMetrics bottomActionBarMetrics(double labelHeight, const WindowMetrics& metrics);

} // namespace gp
