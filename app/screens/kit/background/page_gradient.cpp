/*
 * Turns a colour scheme into three translucent stops, and a rectangle into the tilted line along
 * which a linear gradient spreads them.
 */
#include "screens/kit/background/page_gradient.h"

#include <cmath>

namespace gp {

namespace {
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}
} // namespace

QLineF PageGradient::line(const QRectF& rect, bool rightToLeft) {
    const double angle = rightToLeft ? kRotationRadians : -kRotationRadians;
    const QPointF centre = rect.center();
    // The line is as long as the rectangle is high, whatever its width: at height 200 in
    // left-to-right text the start lies about (-25.9, -96.6) from the centre, to the upper left,
    // and the end opposite.
    const double half = rect.height() / 2;
    // (0, -half) turned by the angle.
    const QPointF toStart(half * std::sin(angle), -half * std::cos(angle));
    return {centre + toStart, centre - toStart};
}

QLinearGradient PageGradient::shader(const QRectF& rect, bool rightToLeft) const {
    const QLineF l = line(rect, rightToLeft);
    QLinearGradient gradient(l.p1(), l.p2());
    gradient.setSpread(QGradient::PadSpread);
    for (size_t i = 0; i < kStops.size(); ++i)
        gradient.setColorAt(kStops[i], colors[i]);
    return gradient;
}

PageGradient pageGradient(const ColorScheme& scheme) {
    // Faint enough that text on any surface role keeps its contrast.
    return {{withAlpha(scheme.primary, 0.12), withAlpha(scheme.surface, 0.04),
             withAlpha(scheme.secondary, 0.10)}};
}

} // namespace gp
