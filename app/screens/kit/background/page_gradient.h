#pragma once
// The soft diagonal gradient behind every page: faint primary, surface and secondary tints,
// turned 15 degrees against the reading direction.

#include "foundation/theme/color_scheme.h"

#include <QColor>
#include <QLineF>
#include <QLinearGradient>
#include <QMetaType>
#include <QRectF>

#include <array>

namespace gp {

struct PageGradient {
    Q_GADGET
public:
    static constexpr std::array<double, 3> kStops{0.0, 0.32, 1.0};
    // 15 degrees: -15 in left-to-right text, +15 in right-to-left text.
    static constexpr double kRotationRadians = 0.2617993877991494;

    std::array<QColor, 3> colors;
    bool operator==(const PageGradient&) const = default;

    // From the top centre to the bottom centre of the rectangle, turned about its centre
    // (positive turns clockwise on screen).
    static QLineF line(const QRectF& rect, bool rightToLeft);
    // The shader for that rectangle; clamped at the ends.
    QLinearGradient shader(const QRectF& rect, bool rightToLeft) const;
};

PageGradient pageGradient(const ColorScheme& scheme);

} // namespace gp

Q_DECLARE_METATYPE(gp::PageGradient)
