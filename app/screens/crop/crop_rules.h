#pragma once
// The crop rectangle's rules, in image coordinates: how a drag of a handle or of the whole
// rectangle changes it under the chosen aspect ratio, always inside the image and never below
// the minimum size; the rectangle an aspect ratio starts from; and the pixels it finally takes.

#include <QRect>
#include <QRectF>
#include <QSizeF>

namespace gp {

enum class CropAspect { freeform, square, original };

// The eight handles, and the inside of the rectangle, which moves it.
enum class CropHandle {
    topLeft,
    top,
    topRight,
    right,
    bottomRight,
    bottom,
    bottomLeft,
    left,
    move
};

// Width over height that the aspect keeps; 0 for freeform.
qreal cropAspectRatio(CropAspect aspect, QSizeF image);

// The rectangle after `handle` was dragged by `delta` (image units) from `start`. Freeform moves
// the dragged edges alone; a fixed ratio follows the drag's larger part and keeps the opposite
// corner (for an edge: the opposite edge and the centre line) in place. The result stays inside
// the image and is at least `minSize` on each side (the image's own side when that is smaller).
QRectF dragCropRect(const QRectF& start, CropHandle handle, QPointF delta, CropAspect aspect,
                    QSizeF image, qreal minSize);

// The rectangle to go on with after choosing `aspect`: freeform keeps `current`; a fixed ratio
// takes the largest rectangle of that ratio inside `current`, centred on it, grown to the
// minimum size where it falls below it.
QRectF rectForAspect(const QRectF& current, CropAspect aspect, QSizeF image, qreal minSize);

// The whole pixels the rectangle covers, rounded to the nearest edges, inside the image and at
// least one pixel each way.
QRect cropPixelRect(const QRectF& rect, QSize image);

} // namespace gp
