#pragma once
// The arithmetic of the viewer's zoomable image: its margins, the scale a transformation
// shows, the double tap's target and matrix, zooming about a point and the animation's curve.

#include <QList>
#include <QMarginsF>
#include <QMatrix4x4>
#include <QPointF>
#include <QSizeF>

namespace gp {

inline constexpr qreal kMinZoomScale = 0.2;
inline constexpr qreal kMaxZoomScale = 10;

// Around the image: 16, 32 or 48 px at the sides (the window's shortest side below 400, below
// 700, or more) and 72 px above and below, each plus the window's padding on that side.
QMarginsF viewerImageMargins(QSizeF window, QMarginsF padding = {});
// The blur radius of the image's shadow: the side margin without padding.
qreal viewerShadowRadius(QSizeF window);

// One band of the image's soft shadow: from `spread` - `width` to `spread` outside the image's
// edge, black at `opacity`.
struct ShadowRing {
    qreal spread = 0;
    qreal width = 0;
    qreal opacity = 0;
};
// The shadow of black at 54 % blurred over `radius` (a Gaussian of sigma radius / 2), as bands
// 2 px wide out to the radius, each of the blur's opacity at its middle: each pixel around the
// image lies in one band, so the fall-off has no visible steps under any renderer.
QList<ShadowRing> viewerShadowRings(qreal radius);

// The largest scale along an axis: the longest of the first three columns of the upper 3 x 3.
qreal matrixScale(const QMatrix4x4& matrix);
// A scale above 1 or not a number: paging and swipe-to-close stop.
bool isZoomedScale(qreal scale);

// max(2, 2 x (height - 144) / width).
qreal doubleTapTargetScale(QSizeF window);
// Translates by -tap x (scale - 1), then scales by `scale`: the tapped point stays in place.
QMatrix4x4 doubleTapMatrix(QPointF tap, qreal scale);
// Where a double tap goes from `current`: back to no zoom when it is zoomed to the target or
// beyond, else to the target about the tap.
QMatrix4x4 doubleTapEnd(const QMatrix4x4& current, QPointF tap, QSizeF window);

// `current` zoomed by `factor` about `point` (a position in the view, where the pointer is), its
// scale kept between the minimum and the maximum.
QMatrix4x4 zoomAbout(const QMatrix4x4& current, QPointF point, qreal factor);
// `current` moved by `delta` on screen.
QMatrix4x4 panBy(const QMatrix4x4& current, QPointF delta);
// `current` moved by `delta`, but no further than keeps the zoomed content (the view's own
// rectangle, scaled) over the whole view: a zoomed image cannot be dragged out of sight.
QMatrix4x4 panWithin(const QMatrix4x4& current, QPointF delta, QSizeF view);

// The double tap's ease-in-out, the cubic through (0.42, 0) and (0.58, 1).
qreal zoomCurve(qreal t);
// Each entry from `from` to `to` by `t`.
QMatrix4x4 lerpMatrix(const QMatrix4x4& from, const QMatrix4x4& to, qreal t);

} // namespace gp
