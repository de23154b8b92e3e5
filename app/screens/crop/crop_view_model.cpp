/*
 * Holds the crop rectangle in image coordinates and converts at the border to the view: distances
 * coming in are divided by m_scale, and the position getters multiply by it. setViewSize sets the
 * scale and origin; drags, nudges and aspect choices replace m_rect through the crop rules and
 * emit changed, so the view reads its values again. cancel and done both end in finish, which
 * gives at most one answer.
 */
#include "screens/crop/crop_view_model.h"

#include "foundation/i18n/locale_settings.h"
#include "texts/translations.h"

#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace gp {

namespace {
// The view passes handles as plain ints; this range check relies on topLeft staying the first
// enumerator and move the last.
bool validHandle(int handle) {
    return handle >= int(CropHandle::topLeft) && handle <= int(CropHandle::move);
}
} // namespace

// The whole image is selected at first, and the scale is 1 until setViewSize fits the image.
CropViewModel::CropViewModel(QSize imageSize, QUrl imageSource, QString tag, Finish finish,
                             QObject* parent)
    : QObject(parent), m_image(imageSize), m_source(std::move(imageSource)), m_tag(std::move(tag)),
      m_finish(std::move(finish)), m_rect(QPointF(0, 0), QSizeF(imageSize)) {}

// An overlay that goes without an answer ends its route with none; nothing is called then.
CropViewModel::~CropViewModel() = default;

QString CropViewModel::areaName() const {
    return currentTranslations()->crop().cropArea();
}

QString CropViewModel::handleName(int handle) const {
    const auto translations = currentTranslations();
    const auto& texts = translations->crop();
    switch (CropHandle(handle)) {
    case CropHandle::topLeft:
        return texts.cropTopLeft();
    case CropHandle::top:
        return texts.cropTop();
    case CropHandle::topRight:
        return texts.cropTopRight();
    case CropHandle::right:
        return texts.cropRight();
    case CropHandle::bottomRight:
        return texts.cropBottomRight();
    case CropHandle::bottom:
        return texts.cropBottom();
    case CropHandle::bottomLeft:
        return texts.cropBottomLeft();
    case CropHandle::left:
        return texts.cropLeft();
    case CropHandle::move:
        break;
    }
    // Reached for move and for an int that matches no enumerator.
    return texts.cropArea();
}

QVariantList CropViewModel::handlePlaces() const {
    struct Place {
        CropHandle handle;
        qreal fx, fy;
        const char* objectName;
    };
    // fx and fy are fractions of the crop rectangle, so 1, 0.5 is the middle of its right edge.
    // The move handle has no entry because it stands for the inside, not a point.
    static constexpr Place kPlaces[] = {
        {CropHandle::topLeft, 0, 0, "cropHandleTopLeft"},
        {CropHandle::top, 0.5, 0, "cropHandleTop"},
        {CropHandle::topRight, 1, 0, "cropHandleTopRight"},
        {CropHandle::right, 1, 0.5, "cropHandleRight"},
        {CropHandle::bottomRight, 1, 1, "cropHandleBottomRight"},
        {CropHandle::bottom, 0.5, 1, "cropHandleBottom"},
        {CropHandle::bottomLeft, 0, 1, "cropHandleBottomLeft"},
        {CropHandle::left, 0, 0.5, "cropHandleLeft"},
    };
    QVariantList places;
    for (const Place& p : kPlaces)
        places << QVariantMap{{QStringLiteral("handle"), int(p.handle)},
                              {QStringLiteral("fx"), p.fx},
                              {QStringLiteral("fy"), p.fy},
                              {QStringLiteral("objectName"), QLatin1String(p.objectName)},
                              {QStringLiteral("name"), handleName(int(p.handle))}};
    return places;
}

QRect CropViewModel::pixelRect() const {
    return cropPixelRect(m_rect, m_image.toSize());
}

qreal CropViewModel::minimumSize() const {
    // Turns the on-screen minimum into image units: at scale 0.25, 48 becomes 192. The floor under
    // the scale keeps the division finite.
    return kMinimumViewSize / std::max(m_scale, 1e-6);
}

void CropViewModel::setViewSize(qreal width, qreal height) {
    // At least 1 each way, so a window smaller than the margins and toolbar still gives a positive
    // scale.
    const qreal availableW = std::max(1.0, width - 2 * kMargin);
    const qreal availableH = std::max(1.0, height - 2 * kMargin - kToolbarHeight);
    if (m_image.isEmpty())
        return;
    // The tighter side decides. A 4000 x 3000 image in a 1032 x 904 window has 1000 x 800
    // available, so the scale is min(0.25, 0.267) = 0.25; it is drawn 1000 x 750 with its origin
    // at 16, 41.
    m_scale = std::min(availableW / m_image.width(), availableH / m_image.height());
    m_origin = QPointF(kMargin + (availableW - m_image.width() * m_scale) / 2,
                       kMargin + (availableH - m_image.height() * m_scale) / 2);
    emit changed();
}

void CropViewModel::beginDrag(int handle) {
    if (!validHandle(handle))
        return;
    m_dragged = CropHandle(handle);
    // Kept for the whole drag, because dragTo receives the distance from the drag's start, not
    // from the last event.
    m_dragStart = m_rect;
}

void CropViewModel::dragTo(qreal dx, qreal dy) {
    if (!m_dragged)
        return;
    // Works from m_dragStart; starting from m_rect would add the earlier movement again on each
    // event. At scale 0.25, a drag of 30 on screen moves 120 image units.
    m_rect = dragCropRect(m_dragStart, *m_dragged, QPointF(dx, dy) / m_scale, m_aspect, m_image,
                          minimumSize());
    emit changed();
}

void CropViewModel::endDrag() {
    m_dragged.reset();
}

void CropViewModel::nudge(int handle, int stepsX, int stepsY) {
    if (!validHandle(handle))
        return;
    // Each key press is a move of its own, so it starts from the current rectangle. At scale 0.25
    // one step is 10 / 0.25 = 40 image units.
    m_rect = dragCropRect(m_rect, CropHandle(handle), QPointF(stepsX, stepsY) * (kNudge / m_scale),
                          m_aspect, m_image, minimumSize());
    emit changed();
}

void CropViewModel::chooseAspect(int aspect) {
    if (aspect < int(CropAspect::freeform) || aspect > int(CropAspect::original))
        return;
    m_aspect = CropAspect(aspect);
    m_rect = rectForAspect(m_rect, m_aspect, m_image, minimumSize());
    emit changed();
}

void CropViewModel::reset() {
    m_aspect = CropAspect::freeform;
    m_rect = QRectF(QPointF(0, 0), m_image);
    emit changed();
}

void CropViewModel::cancel() {
    finish(std::nullopt);
}

void CropViewModel::done() {
    // Rounding to whole pixels happens only when the pixels are asked for; m_rect itself keeps its
    // fractions.
    finish(pixelRect());
}

bool CropViewModel::takesKey(int key, int) const {
    return key == Qt::Key_Escape;
}

bool CropViewModel::handleKey(int key, int modifiers) {
    if (!takesKey(key, modifiers))
        return false;
    cancel();
    return true;
}

void CropViewModel::finish(std::optional<QRect> pixels) {
    // Emptying m_finish before the call makes a second cancel or done do nothing. The callback
    // runs from a local, so it stays valid even if closing the route destroys this model.
    if (auto done = std::exchange(m_finish, nullptr))
        done(pixels);
}

} // namespace gp
