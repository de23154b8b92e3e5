#include "screens/kit/background/decorative_background_painter.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

namespace gp {

DecorativeBackgroundPainter::DecorativeBackgroundPainter(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

template <class T> void DecorativeBackgroundPainter::assign(T& member, const T& value) {
    if (member == value)
        return;
    member = value;
    emit inputsChanged();
    m_dirty = true;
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

void DecorativeBackgroundPainter::geometryChange(const QRectF& newGeometry,
                                                 const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_dirty = true;
        update();
    }
}

QSGNode* DecorativeBackgroundPainter::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
    if (pixels.isEmpty() || !window()) {
        delete node;
        m_dirty = true;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_dirty = true;
    }
    if (m_dirty || node->texture()->textureSize() != pixels) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter);
        painter.end();
        // The texture takes the pixels; the image goes with this scope.
        node->setTexture(window()->createTextureFromImage(image));
        m_dirty = false;
    }
    node->setRect(boundingRect());
    return node;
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
