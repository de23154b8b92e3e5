#include "foundation/window/window_bounds.h"

#include "foundation/models/json_mapping.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"

#include <cmath>

namespace gp {

namespace {

bool isUsableCoordinate(double value) {
    return std::isfinite(value) && std::abs(value) <= kMaxWindowCoordinate;
}

// A legacy double that no window system could take counts as absent.
std::optional<double> usable(std::optional<double> value) {
    if (value && !isUsableCoordinate(*value))
        return std::nullopt;
    return value;
}

} // namespace

QString windowDimensionsText(QPointF position, QSizeF size) {
    Json j = Json::object();
    j["x"] = position.x();
    j["y"] = position.y();
    j["width"] = size.width();
    j["height"] = size.height();
    return QString::fromStdString(j.dump());
}

std::optional<WindowDimensions> parseWindowDimensions(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const Json j = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    double values[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto found = j.find(keys[i]);
        if (found == j.end() || !found->is_number())
            return std::nullopt;
        values[i] = found->get<double>();
        if (!isUsableCoordinate(values[i]))
            return std::nullopt;
    }
    return WindowDimensions{QSizeF(values[2], values[3]), QPointF(values[0], values[1])};
}

WindowDimensions readWindowDimensions(const PersistenceService& service) {
    if (const std::optional<QString> text = service.getWindowDimensions())
        if (std::optional<WindowDimensions> stored = parseWindowDimensions(*text))
            return *stored;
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
