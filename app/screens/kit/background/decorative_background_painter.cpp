#include "screens/kit/background/decorative_background_painter.h"

#include <QPainter>

namespace gp {

DecorativeBackgroundPainter::DecorativeBackgroundPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {}

template <class T> void DecorativeBackgroundPainter::assign(T& member, const T& value) {
    if (member == value)
        return;
    member = value;
    emit inputsChanged();
    update();
}

void DecorativeBackgroundPainter::setGradient(const PageGradient& gradient) {
    assign(m_gradient, gradient);
}
void DecorativeBackgroundPainter::setCanvasSize(QSizeF size) {
    assign(m_canvasSize, size);
}
void DecorativeBackgroundPainter::setOffsetX(double offsetX) {
    assign(m_offsetX, offsetX);
}
void DecorativeBackgroundPainter::setColor(const QColor& color) {
    assign(m_color, color);
}
void DecorativeBackgroundPainter::setRightToLeft(bool rightToLeft) {
    assign(m_rightToLeft, rightToLeft);
}

void DecorativeBackgroundPainter::paint(QPainter* painter) {
    const QRectF area(0, 0, width(), height());
    // Laid out over the whole canvas; this item shows the part under itself.
    const QRectF gradientRect(-m_offsetX, 0, m_canvasSize.width(), m_canvasSize.height());
    painter->fillRect(area, m_color);
    painter->fillRect(area, QBrush(m_gradient.shader(gradientRect, m_rightToLeft)));
    ++m_paintCount;
    emit painted();
}

} // namespace gp
