#pragma once
// The main window at start: its bounds, saved or default.

#include <QSize>
#include <QStringList>

class QQuickWindow;

namespace gp {

class MainWindow;
class WindowDimensionsStore;

inline constexpr QSize kMinimumWindowSize{400, 500};
inline constexpr QSize kDefaultWindowSize{820, 680};

// 820 x 680, shrunk to the display's available area but never below 400 x 500.
QSize defaultWindowSize(QSize availableArea);

// Minimum size 400 x 500; the saved size when the saved place lies on a display, else the
// default size for the primary display's free area (its full size when the free area is not
// known); the saved place, or centred. Failures of the window reach the caller.
void setupWindowBounds(MainWindow& window, const WindowDimensionsStore& store);

} // namespace gp
