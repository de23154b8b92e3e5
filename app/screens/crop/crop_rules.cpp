/*
 * Geometry of the crop rectangle in image coordinates. A drag is worked out from the rectangle at
 * its start and the distance since then, by moving, free resizing or resizing at a fixed ratio;
 * switching the aspect refits the current rectangle, and the last step rounds to whole pixels.
 * Nothing is remembered between calls. Limits are ordered before each std::clamp, whose behaviour
 * is undefined when the lower bound exceeds the upper.
 */
#include "screens/crop/crop_rules.h"

#include <algorithm>
#include <cmath>

namespace gp {

namespace {
// A corner answers true to one horizontal and one vertical test of these four, an edge to exactly
// one, and the move handle to none.
bool movesLeft(CropHandle h) {
    return h == CropHandle::topLeft || h == CropHandle::left || h == CropHandle::bottomLeft;
}
bool movesRight(CropHandle h) {
    return h == CropHandle::topRight || h == CropHandle::right || h == CropHandle::bottomRight;
}
bool movesTop(CropHandle h) {
    return h == CropHandle::topLeft || h == CropHandle::top || h == CropHandle::topRight;
}
bool movesBottom(CropHandle h) {
    return h == CropHandle::bottomLeft || h == CropHandle::bottom || h == CropHandle::bottomRight;
}

// The size stays and only the position is limited: width 40 at left 50 in an image 100 wide,
// dragged by 30, stops at 60. A rectangle larger than the image is held at 0.
QRectF moved(const QRectF& start, QPointF delta, QSizeF image) {
    QRectF r = start;
    r.moveLeft(std::clamp(start.left() + delta.x(), 0.0, std::max(0.0, image.width() - r.width())));
    r.moveTop(std::clamp(start.top() + delta.y(), 0.0, std::max(0.0, image.height() - r.height())));
    return r;
}

QRectF freeform(const QRectF& start, CropHandle h, QPointF delta, QSizeF image, QSizeF min) {
    qreal left = start.left(), right = start.right(), top = start.top(), bottom = start.bottom();
    // The opposite edge stays put and the minimum size stops the drag: with left 20, right 60 and
    // minimum 30, a drag by 25 ends at 30, not 45.
    if (movesLeft(h))
        left = std::clamp(left + delta.x(), 0.0, std::max(0.0, right - min.width()));
    if (movesRight(h))
        right = std::clamp(right + delta.x(), std::min(image.width(), left + min.width()),
                           image.width());
    if (movesTop(h))
        top = std::clamp(top + delta.y(), 0.0, std::max(0.0, bottom - min.height()));
    if (movesBottom(h))
        bottom = std::clamp(bottom + delta.y(), std::min(image.height(), top + min.height()),
                            image.height());
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// A fixed ratio: the width follows the drag (the larger of its two parts, in width units), the
// height follows the width; the anchor is the opposite corner, or for an edge the opposite edge
// with the centre line across it.
QRectF fixed(const QRectF& start, CropHandle h, QPointF delta, QSizeF image, qreal ratio,
             QSizeF min) {
    const bool horizontal = movesLeft(h) || movesRight(h);
    const bool vertical = movesTop(h) || movesBottom(h);
    // Positive means growing, so the sign flips for the left and top edges: pulling the left edge
    // by -10 adds 10 to the width.
    const qreal dw = movesLeft(h) ? -delta.x() : movesRight(h) ? delta.x() : 0;
    const qreal dh = movesTop(h) ? -delta.y() : movesBottom(h) ? delta.y() : 0;
    qreal width;
    // For 100 x 50 at ratio 2 and a corner dragged by (10, 8), the height's part counts 16 in
    // width units and beats 10, so the width becomes (50 + 8) * 2 = 116.
    if (horizontal && vertical)
        width = std::abs(dw) >= std::abs(dh * ratio) ? start.width() + dw
                                                     : (start.height() + dh) * ratio;
    else if (horizontal)
        width = start.width() + dw;
    else
        width = (start.height() + dh) * ratio;

    // Room from the anchor in each direction the rectangle may grow into.
    qreal roomW, roomH;
    // An edge handle leaves the other axis centred, so that axis can use twice the distance to the
    // nearer border: a centre at 30 in an image of 100 gives 60.
    if (movesLeft(h))
        roomW = start.right();
    else if (movesRight(h))
        roomW = image.width() - start.left();
    else
        roomW = 2 * std::min(start.center().x(), image.width() - start.center().x());
    if (movesTop(h))
        roomH = start.bottom();
    else if (movesBottom(h))
        roomH = image.height() - start.top();
    else
        roomH = 2 * std::min(start.center().y(), image.height() - start.center().y());
    const qreal maxWidth = std::min(roomW, roomH * ratio);
    // The minimum has to hold for both sides: 20 x 20 at ratio 2 needs width 40. Where the room is
    // smaller than that, the room wins and the rectangle stays inside the image.
    const qreal minWidth = std::min(std::max(min.width(), min.height() * ratio), maxWidth);
    width = std::clamp(width, minWidth, maxWidth);
    const qreal height = width / ratio;

    // Placed from the anchor with the limited size; adding the drag to the position instead would
    // shift the anchor once a limit applies.
    qreal left, top;
    if (movesLeft(h))
        left = start.right() - width;
    else if (movesRight(h))
        left = start.left();
    else
        left = start.center().x() - width / 2;
    if (movesTop(h))
        top = start.bottom() - height;
    else if (movesBottom(h))
        top = start.top();
    else
        top = start.center().y() - height / 2;
    return QRectF(left, top, width, height);
}

// An image smaller than the minimum lowers it per side: 50 in an image of 30 x 200 gives 30 x 50.
QSizeF minimumFor(qreal minSize, QSizeF image) {
    return {std::min(minSize, image.width()), std::min(minSize, image.height())};
}
} // namespace

qreal cropAspectRatio(CropAspect aspect, QSizeF image) {
    switch (aspect) {
    case CropAspect::freeform:
        break;
    case CropAspect::square:
        return 1;
    case CropAspect::original:
        return image.height() > 0 ? image.width() / image.height() : 1;
    }
    // 0 means no fixed ratio; both callers test for it before dividing by the ratio.
    return 0;
}

QRectF dragCropRect(const QRectF& start, CropHandle handle, QPointF delta, CropAspect aspect,
                    QSizeF image, qreal minSize) {
    if (handle == CropHandle::move)
        return moved(start, delta, image);
    const QSizeF min = minimumFor(minSize, image);
    const qreal ratio = cropAspectRatio(aspect, image);
    if (ratio <= 0)
        return freeform(start, handle, delta, image, min);
    return fixed(start, handle, delta, image, ratio, min);
}

QRectF rectForAspect(const QRectF& current, CropAspect aspect, QSizeF image, qreal minSize) {
    const qreal ratio = cropAspectRatio(aspect, image);
    if (ratio <= 0)
        return current;
    // The largest rectangle of the ratio inside the current one: 80 x 60 becomes 60 x 60 for a
    // square and 80 x 40 at ratio 2. The limits below may then enlarge it.
    qreal width = std::min(current.width(), current.height() * ratio);
    const QSizeF min = minimumFor(minSize, image);
    const qreal maxWidth = std::min(image.width(), image.height() * ratio);
    width = std::clamp(width, std::min(std::max(min.width(), min.height() * ratio), maxWidth),
                       maxWidth);
    const qreal height = width / ratio;
    QRectF r(current.center().x() - width / 2, current.center().y() - height / 2, width, height);
    // A move by nothing, used for its limits: growing to the minimum around the centre may have
    // pushed the rectangle over a border.
    return moved(r, QPointF(0, 0), image);
}

// Keeps at least one pixel each way: left and right both at 10.4 round to 10, and right is raised
// to 11. The image must itself be at least 1 x 1 for the limits to be in order.
QRect cropPixelRect(const QRectF& rect, QSize image) {
    const int left = std::clamp(int(std::lround(rect.left())), 0, std::max(0, image.width() - 1));
    const int top = std::clamp(int(std::lround(rect.top())), 0, std::max(0, image.height() - 1));
    const int right = std::clamp(int(std::lround(rect.right())), left + 1, image.width());
    const int bottom = std::clamp(int(std::lround(rect.bottom())), top + 1, image.height());
    // QRect counts its bottom-right point as inside, hence the -1: left 10 and right 50 give a
    // width of 40.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace gp
