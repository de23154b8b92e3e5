/*
 * Draws a track ellipse and a progress arc over it. The setters bring their input into range and
 * hand it to one shared step, which signals and requests a repaint only when the stored value
 * differs.
 */
#include "screens/kit/controls/progress_ring_painter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace gp {

ProgressRingPainter::ProgressRingPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

template <class T> void ProgressRingPainter::assign(T& member, const T& value) {
    if (member == value)
        return;
    member = value;
    emit changed();
    update();
}

void ProgressRingPainter::setValue(double value) {
    // NaN is tested first: std::clamp would pass it on, and since NaN never equals itself,
    // repeated sets would each repaint.
    assign(m_value, std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0));
}
void ProgressRingPainter::setIndeterminate(bool indeterminate) {
    assign(m_indeterminate, indeterminate);
}
void ProgressRingPainter::setStrokeWidth(double width) {
    assign(m_strokeWidth, std::isfinite(width) ? std::max(0.0, width) : 0.0);
}
void ProgressRingPainter::setColor(const QColor& color) {
    assign(m_color, color);
}
void ProgressRingPainter::setTrackColor(const QColor& color) {
    assign(m_trackColor, color);
}

void ProgressRingPainter::paint(QPainter* painter) {
    // A pen straddles its path, so half the stroke is taken off each side: a 40 wide item with
    // stroke 4 gets a 36 wide path and is not clipped.
    const double inset = m_strokeWidth / 2;
    const QRectF ring = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    if (ring.width() <= 0 || ring.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_trackColor, m_strokeWidth, Qt::SolidLine, Qt::FlatCap);
    painter->setPen(pen);
    painter->drawEllipse(ring);
    pen.setColor(m_color);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    // Qt's angles are in 1/16 degree, counter-clockwise from 3 o'clock; the arc starts at 12.
    const double fraction = m_indeterminate ? 0.25 : m_value;
    // A negative span runs clockwise: 0.25 gives -1440, from 12 to 3 o'clock.
    painter->drawArc(ring, 90 * 16, -static_cast<int>(std::lround(fraction * 360 * 16)));
}

} // namespace gp
