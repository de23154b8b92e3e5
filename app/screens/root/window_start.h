#pragma once
// The main window at start: its default size until saved bounds exist, and showing it.

#include <QSize>
#include <QStringList>

class QQuickWindow;

namespace gp {

inline constexpr QSize kMinimumWindowSize{400, 500};
inline constexpr QSize kDefaultWindowSize{820, 680};

// 820 x 680, shrunk to the display's available area but never below 400 x 500.
QSize defaultWindowSize(QSize availableArea);
void applyDefaultWindowSize(QQuickWindow& window);

// Restores a minimised window, then shows it and makes it active.
void showMainWindow(QQuickWindow& window);

} // namespace gp
