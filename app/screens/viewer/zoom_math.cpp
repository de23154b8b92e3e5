/*
 * Pure functions for the viewer's margins, shadow, zoom and pan. The scale is read back from the
 * matrix whenever it is needed, so there is no second copy to keep in step. Zoom and pan steps are
 * multiplied on the left of the current matrix and therefore act in view coordinates, after what
 * is already applied. The narrowing casts are there because QMatrix4x4 stores floats.
 */
#include "screens/viewer/zoom_math.h"

#include <QEasingCurve>
#include <QVector3D>

#include <algorithm>
#include <cmath>

namespace gp {

qreal viewerShadowRadius(QSizeF window) {
    const qreal shortest = std::min(window.width(), window.height());
    if (shortest < 400)
        return 16;
    if (shortest < 700)
        return 32;
    return 48;
}

QList<ShadowRing> viewerShadowRings(qreal radius) {
    constexpr qreal kWidth = 2;
    constexpr qreal kShadowOpacity = 0.54;
    QList<ShadowRing> rings;
    if (!(radius > 0))
        return rings;
    const qreal sigma = radius / 2;
    // The extra half pixel lets the last band end slightly past the radius: 15.5 still gets the
    // band ending at 16, while 15 stops at 14.
    for (qreal outer = kWidth; outer <= radius + 0.5; outer += kWidth) {
        // For radius 16, sigma is 8 and the first band's middle is 1, giving an opacity of about
        // 0.24; the last band, at 15, gets about 0.016.
        const qreal middle = outer - kWidth / 2;
        // A blurred edge: half the shadow at the edge, falling off outwards.
        const qreal opacity = kShadowOpacity * 0.5 * std::erfc(middle / (sigma * std::sqrt(2.0)));
        rings.append({outer, kWidth, opacity});
    }
    return rings;
}

QMarginsF viewerImageMargins(QSizeF window, QMarginsF padding) {
    const qreal side = viewerShadowRadius(window);
    constexpr qreal kTopBottom = 72;
    return {side + padding.left(), kTopBottom + padding.top(), side + padding.right(),
            kTopBottom + padding.bottom()};
}

qreal matrixScale(const QMatrix4x4& matrix) {
    qreal largest = 0;
    // The fourth column holds the translation and is left out, so panning does not change the
    // scale.
    for (int column = 0; column < 3; ++column) {
        const QVector3D axis(matrix(0, column), matrix(1, column), matrix(2, column));
        const qreal length = axis.length();
        // A NaN entry makes the scale NaN, which counts as zoomed.
        if (std::isnan(length))
            return length;
        // With a NaN length std::max would keep the old value and hide it, hence the check before
        // this line.
        largest = std::max(largest, length);
    }
    return largest;
}

bool isZoomedScale(qreal scale) {
    return std::isnan(scale) || scale > 1;
}

qreal doubleTapTargetScale(QSizeF window) {
    if (window.width() <= 0)
        return 2;
    // A 400 x 900 window gives 2 x 756 / 400 = 3.78; a 1000 x 800 one gives 1.31 and is raised to
    // 2.
    return std::max<qreal>(2, 2 * (window.height() - 144) / window.width());
}

QMatrix4x4 doubleTapMatrix(QPointF tap, qreal scale) {
    QMatrix4x4 matrix;
    // A tap at x = 100 with scale 3 translates by -200, and 3 x 100 - 200 is 100 again.
    matrix.translate(float(-tap.x() * (scale - 1)), float(-tap.y() * (scale - 1)));
    matrix.scale(float(scale));
    return matrix;
}

QMatrix4x4 doubleTapEnd(const QMatrix4x4& current, QPointF tap, QSizeF window) {
    const qreal target = doubleTapTargetScale(window);
    if (matrixScale(current) >= target)
        return QMatrix4x4();
    // Built from no zoom and not from `current`, so an earlier pan or smaller zoom is replaced.
    return doubleTapMatrix(tap, target);
}

QMatrix4x4 zoomAbout(const QMatrix4x4& current, QPointF point, qreal factor) {
    const qreal scale = matrixScale(current);
    if (!(scale > 0) || !(factor > 0))
        return current;
    // At the limit the applied factor shrinks: scale 8 by factor 2 stops at 10 and applies 1.25,
    // and at 10 further zooming in applies 1.
    const qreal next = std::clamp(scale * factor, kMinZoomScale, kMaxZoomScale);
    const qreal applied = next / scale;
    // What shows under the pointer stays under it.
    QMatrix4x4 about;
    about.translate(float(point.x()), float(point.y()));
    // This overload scales z too; were z left at 1, matrixScale would report 1 for a picture
    // zoomed out to 0.5.
    about.scale(float(applied));
    about.translate(float(-point.x()), float(-point.y()));
    return about * current;
}

QMatrix4x4 panBy(const QMatrix4x4& current, QPointF delta) {
    QMatrix4x4 move;
    move.translate(float(delta.x()), float(delta.y()));
    return move * current;
}

QMatrix4x4 panWithin(const QMatrix4x4& current, QPointF delta, QSizeF view) {
    QMatrix4x4 moved = panBy(current, delta);
    const qreal scale = matrixScale(moved);
    // Below scale 1 the lower bounds further down would exceed 0, and std::clamp requires ordered
    // bounds; the negated test also catches NaN.
    if (!(scale >= 1) || view.isEmpty())
        return moved;
    // The content spans [t, t + scale x size] on each axis; it must hold [0, size].
    moved(0, 3) = float(std::clamp<qreal>(moved(0, 3), view.width() * (1 - scale), 0));
    // At scale 2 in a view 600 high, y stays between -600 and 0.
    moved(1, 3) = float(std::clamp<qreal>(moved(1, 3), view.height() * (1 - scale), 0));
    return moved;
}

qreal zoomCurve(qreal t) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

QMatrix4x4 lerpMatrix(const QMatrix4x4& from, const QMatrix4x4& to, qreal t) {
    // Between two matrices of scale and translation, each step is again a scale and a translation.
    QMatrix4x4 out;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out(row, column) = float(from(row, column) + (to(row, column) - from(row, column)) * t);
    return out;
}

} // namespace gp
