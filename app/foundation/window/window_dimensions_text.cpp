// The stored text of the window's place, apart from the store: start-up and the fuzz targets
// read it without the preferences service.

#include "foundation/models/json_mapping.h"
#include "foundation/window/window_bounds.h"

#include <cmath>

namespace gp {

// The limit applies to the magnitude and is inclusive, so negative positions, as on a screen left
// of the main one, pass. NaN and infinities fail.
bool isUsableWindowCoordinate(double value) {
    return std::isfinite(value) && std::abs(value) <= kMaxWindowCoordinate;
}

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
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next check rejects.
    const Json j = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    double values[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto found = j.find(keys[i]);
        if (found == j.end() || !found->is_number())
            return std::nullopt;
        // Integers and fractions both become doubles here. One missing, non-numeric or
        // out-of-range value rejects the whole text, so no partly filled result gets out.
        values[i] = found->get<double>();
        if (!isUsableWindowCoordinate(values[i]))
            return std::nullopt;
    }
    return WindowDimensions{QSizeF(values[2], values[3]), QPointF(values[0], values[1])};
}

} // namespace gp
