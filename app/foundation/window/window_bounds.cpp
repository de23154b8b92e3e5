/*
 * Loads and saves the main window's remembered size and position through the persistence service.
 * Reading prefers the single stored text and turns to the four legacy values only when that text
 * is absent or does not parse. Writing produces the text alone, so a readable save outranks the
 * legacy values from then on.
 */
#include "foundation/window/window_bounds.h"

#include "foundation/models/json_mapping.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"

#include <cmath>

namespace gp {

namespace {

// A legacy double that no window system could take counts as absent.
std::optional<double> usable(std::optional<double> value) {
    if (value && !isUsableWindowCoordinate(*value))
        return std::nullopt;
    return value;
}

} // namespace

WindowDimensions readWindowDimensions(const PersistenceService& service) {
    if (const std::optional<QString> text = service.getWindowDimensions())
        if (std::optional<WindowDimensions> stored = parseWindowDimensions(*text))
            return *stored;
    // Both parts start empty and are filled only as whole pairs: a usable width without a usable
    // height leaves the size empty, while the position may still be set.
    WindowDimensions legacy;
    const auto width = usable(service.getLegacyWindowWidth());
    const auto height = usable(service.getLegacyWindowHeight());
    if (width && height)
        legacy.size = QSizeF(*width, *height);
    const auto x = usable(service.getLegacyWindowX());
    const auto y = usable(service.getLegacyWindowY());
    if (x && y)
        legacy.position = QPointF(*x, *y);
    return legacy;
}

bool isPositionOnAnyDisplay(const QList<WindowDisplay>& displays, std::optional<QPointF> position) {
    if (!position)
        return false;
    // Half-open like the display's own pixels: the first column right of a display is not on it.
    for (const WindowDisplay& display : displays) {
        // A display at x 0 that is 1920 wide holds x 1919 but not 1920, which belongs to a
        // neighbour starting there.
        const QRectF& r = display.frame;
        if (position->x() >= r.left() && position->x() < r.left() + r.width() &&
            position->y() >= r.top() && position->y() < r.top() + r.height())
            return true;
    }
    return false;
}

WindowDimensions WindowDimensionsStore::read() const {
    return readWindowDimensions(*m_service);
}

QCoro::Task<> WindowDimensionsStore::write(QPointF position, QSizeF size) {
    co_await m_service->storeWindowDimensions(windowDimensionsText(position, size));
}

std::shared_ptr<WindowDimensionsStore> WindowDimensionsProvider::create(ProviderContainer& c) {
    return std::make_shared<WindowDimensionsStore>(c.readShared<PersistenceProvider>());
}

} // namespace gp
