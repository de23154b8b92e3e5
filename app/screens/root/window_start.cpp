#include "screens/root/window_start.h"

#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

namespace gp {

QSize defaultWindowSize(QSize availableArea) {
    if (!availableArea.isValid() || availableArea.isEmpty())
        return kDefaultWindowSize;
    return {std::max(kMinimumWindowSize.width(),
                     std::min(availableArea.width(), kDefaultWindowSize.width())),
            std::max(kMinimumWindowSize.height(),
                     std::min(availableArea.height(), kDefaultWindowSize.height()))};
}

void applyDefaultWindowSize(QQuickWindow& window) {
    const QScreen* screen = window.screen();
    window.resize(defaultWindowSize(screen ? screen->availableSize() : QSize()));
}

} // namespace gp
