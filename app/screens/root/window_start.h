#pragma once
// The main window at start: its default size until saved bounds exist.

#include <QSize>
#include <QStringList>

class QQuickWindow;

namespace gp {

inline constexpr QSize kMinimumWindowSize{400, 500};
inline constexpr QSize kDefaultWindowSize{820, 680};

// 820 x 680, shrunk to the display's available area but never below 400 x 500.
QSize defaultWindowSize(QSize availableArea);
void applyDefaultWindowSize(QQuickWindow& window);

} // namespace gp
