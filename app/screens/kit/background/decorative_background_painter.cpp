#include "screens/kit/background/decorative_background_painter.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>

namespace gp {

namespace {

// What the gradient is painted from, besides the area.
struct GradientInputs {
    PageGradient gradient;
    QSizeF canvasSize;
    double offsetX = 0;
    QColor color;
    bool rightToLeft = false;
};

// The colour under the gradient, then the gradient, over `area`; with an opaque colour both go
// in one fill of the gradient laid over that colour, so that the item's opacity applies to what
// was painted as a whole, as it does to a texture of it.
void paintGradient(QPainter* painter, const QRectF& area, const GradientInputs& in) {
    // Laid out over the whole canvas; this item shows the part under itself.
    const QRectF gradientRect(-in.offsetX, 0, in.canvasSize.width(), in.canvasSize.height());
    QLinearGradient shader = in.gradient.shader(gradientRect, in.rightToLeft);
    if (in.color.alpha() == 255) {
        QGradientStops stops = shader.stops();
        for (auto& stop : stops) {
            const QColor over = stop.second;
            const double a = over.alphaF();
            stop.second = QColor::fromRgbF(float(over.redF() * a + in.color.redF() * (1 - a)),
                                           float(over.greenF() * a + in.color.greenF() * (1 - a)),
                                           float(over.blueF() * a + in.color.blueF() * (1 - a)));
        }
        shader.setStops(stops);
    } else {
        painter->fillRect(area, in.color);
    }
    painter->fillRect(area, QBrush(shader));
}

// The software renderer's form: the gradient painted straight into the window's backing store
// for the region that is repainted, with no image of the item's size kept beside the window's
// own. (A texture of the software renderer is a pixmap of its full size, kept for its life.)
class GradientPaintNode final : public QSGRenderNode {
public:
    GradientInputs inputs;
    QSizeF size;

    void render(const RenderState* state) override {
        auto* painter = static_cast<QPainter*>(m_window->rendererInterface()->getResource(
            m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        if (const QRegion* clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        paintGradient(painter, rect(), inputs);
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return QRectF(QPointF(0, 0), size); }

    QQuickWindow* m_window = nullptr;
};

bool paintsWithPainter(QQuickWindow* window) {
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

} // namespace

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
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
    if (pixels.isEmpty() || !window()) {
        delete old;
        m_dirty = true;
        return nullptr;
    }
    const GradientInputs inputs{m_gradient, m_canvasSize, m_offsetX, m_color, m_rightToLeft};
    if (paintsWithPainter(window())) {
        auto* node = static_cast<GradientPaintNode*>(old);
        if (!node) {
            node = new GradientPaintNode;
            node->m_window = window();
            m_dirty = true;
        }
        if (m_dirty || node->size != size()) {
            node->inputs = inputs;
            node->size = size();
            node->markDirty(QSGNode::DirtyMaterial);
            ++m_paintCount;
            emit painted();
            m_dirty = false;
        }
        return node;
    }
    auto* node = static_cast<QSGImageNode*>(old);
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
    paintGradient(painter, QRectF(0, 0, width(), height()),
                  {m_gradient, m_canvasSize, m_offsetX, m_color, m_rightToLeft});
    ++m_paintCount;
    emit painted();
}

} // namespace gp
