/*
 * Gives the main window its minimum size, then its size, then its place, falling back to defaults
 * where the saved bounds cannot be used.
 */
#include "screens/root/window_start.h"

#include "foundation/window/main_window.h"
#include "foundation/window/window_bounds.h"

#include <QQuickWindow>

#include <algorithm>

namespace gp {

QSize defaultWindowSize(QSize availableArea) {
    // An area left at QSize's default, -1 x -1, ends here when there is no primary display.
    if (!availableArea.isValid() || availableArea.isEmpty())
        return kDefaultWindowSize;
    // The minimum is applied last and so wins: 1366 x 600 gives 820 x 600, but 300 x 300 gives 400
    // x 500.
    return {std::max(kMinimumWindowSize.width(),
                     std::min(availableArea.width(), kDefaultWindowSize.width())),
            std::max(kMinimumWindowSize.height(),
                     std::min(availableArea.height(), kDefaultWindowSize.height()))};
}

void setupWindowBounds(MainWindow& window, const WindowDimensionsStore& store) {
    window.setMinimumSize(QSizeF(kMinimumWindowSize));
    QSize area;
    if (const std::optional<WindowDisplay> primary = window.primaryDisplay())
        area = (primary->visible.isEmpty() ? primary->frame : primary->visible).size().toSize();
    const WindowDimensions saved = store.read();
    const bool onDisplay = isPositionOnAnyDisplay(window.displays(), saved.position);
    window.setSize(onDisplay && saved.size ? *saved.size : QSizeF(defaultWindowSize(area)));
    if (onDisplay)
        window.setPosition(*saved.position);
    else
        window.center();
}

} // namespace gp
