/*
 * Holds one page's transformation and funnels its changes through setMatrix, with the arithmetic
 * left to the zoom functions. Pinches and drags arrive as totals since their start and are turned
 * into steps against the last total, so the started call must come before the updates. Likewise
 * doubleTap reads the point that doubleTapDown stored. Zooming, panning and resetting stop a
 * running animation first, or its next tick would overwrite their matrix.
 */
#include "screens/viewer/zoom_controller.h"

#include "screens/viewer/zoom_math.h"

#include <cmath>

namespace gp {

ZoomController::ZoomController(QObject* parent) : QObject(parent) {
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(kDoubleTapMillis);
    // The animation itself runs linearly from 0 to 1, so the easing is applied once, here.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        setMatrix(lerpMatrix(m_from, m_to, zoomCurve(value.toReal())));
    });
    connect(&m_animation, &QVariantAnimation::finished, this, &ZoomController::interactionEnded);
}

qreal ZoomController::scale() const {
    return matrixScale(m_matrix);
}

bool ZoomController::zoomed() const {
    return isZoomedScale(scale());
}

void ZoomController::setMatrix(const QMatrix4x4& matrix) {
    if (matrix == m_matrix)
        return;
    m_matrix = matrix;
    emit matrixChanged();
}

void ZoomController::zoomBy(qreal factor, qreal x, qreal y) {
    m_animation.stop();
    setMatrix(zoomAbout(m_matrix, QPointF(x, y), factor));
}

void ZoomController::wheel(qreal angleDeltaY, qreal x, qreal y) {
    if (angleDeltaY == 0)
        return;
    // The power makes opposite turns cancel: -120 gives 1 / 1.2, and half a notch gives about
    // 1.095.
    zoomBy(std::pow(1.2, angleDeltaY / 120.0), x, y);
    interactionEnded();
}

void ZoomController::pinchStarted() {
    m_pinchScale = 1;
}

void ZoomController::pinchTo(qreal activeScale, qreal x, qreal y) {
    if (!(activeScale > 0) || !(m_pinchScale > 0))
        return;
    // Totals of 1.5 and then 1.8 zoom by 1.2 in the second step.
    zoomBy(activeScale / m_pinchScale, x, y);
    m_pinchScale = activeScale;
}

void ZoomController::dragStarted() {
    m_dragged = QPointF();
}

void ZoomController::dragTo(qreal dx, qreal dy, qreal viewWidth, qreal viewHeight) {
    const QPointF now(dx, dy);
    const QPointF step = now - m_dragged;
    // Stored even while not zoomed, so a drag that starts to pan midway moves by its latest step
    // and not by the whole distance.
    m_dragged = now;
    if (!zoomed())
        return;
    m_animation.stop();
    setMatrix(panWithin(m_matrix, step, QSizeF(viewWidth, viewHeight)));
}

void ZoomController::interactionEnded() {
    emit scaleReported(scale());
}

void ZoomController::doubleTapDown(qreal x, qreal y) {
    m_tap = QPointF(x, y);
}

void ZoomController::doubleTap(qreal windowWidth, qreal windowHeight) {
    // A running zoom is dropped where it stands; the new one starts from there.
    m_animation.stop();
    m_from = m_matrix;
    m_to = doubleTapEnd(m_matrix, m_tap, QSizeF(windowWidth, windowHeight));
    m_animation.start();
}

void ZoomController::reset() {
    m_animation.stop();
    setMatrix(QMatrix4x4());
    interactionEnded();
}

} // namespace gp
