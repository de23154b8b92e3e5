#include "screens/kit/background/decorative_background_painter.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <vector>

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
    QQuickWindow* window = nullptr;
    GradientInputs inputs;
    QSizeF size;

    void render(const RenderState* state) override {
        auto* painter = static_cast<QPainter*>(window->rendererInterface()->getResource(
            window, QSGRendererInterface::PainterResource));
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
};

bool paintsWithPainter(QQuickWindow* window) {
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

// Premultiplied RGBA in 0..1.
struct Premultiplied {
    double r = 0, g = 0, b = 0, a = 0;
};

Premultiplied premultiplied(const QColor& color) {
    const double a = color.alphaF();
    return {color.redF() * a, color.greenF() * a, color.blueF() * a, a};
}

// The gradient's colour at `t` over the colour under it, interpolated between premultiplied stops
// as the raster engine does, and clamped at the ends like the painted shader.
Premultiplied colourAt(const GradientInputs& in, double t) {
    const auto& stops = PageGradient::kStops;
    t = std::clamp(t, stops.front(), stops.back());
    size_t i = 0;
    while (i + 2 < stops.size() && t > stops[i + 1])
        ++i;
    const double f = (t - stops[i]) / (stops[i + 1] - stops[i]);
    const Premultiplied a = premultiplied(in.gradient.colors[i]);
    const Premultiplied b = premultiplied(in.gradient.colors[i + 1]);
    const Premultiplied g{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f,
                          a.a + (b.a - a.a) * f};
    const Premultiplied c = premultiplied(in.color);
    return {g.r + c.r * (1 - g.a), g.g + c.g * (1 - g.a), g.b + c.b * (1 - g.a),
            g.a + c.a * (1 - g.a)};
}

// The hardware renderers' form: the item's rectangle cut along the lines where the gradient
// meets its stops, so that within each piece the colour is linear in the position and the
// vertices' colours, interpolated by the renderer, give the gradient itself. No texture, and
// no image to upload it from.
void buildGradientMesh(QSGGeometry& geometry, const QSizeF& size, const GradientInputs& in) {
    const QRectF gradientRect(-in.offsetX, 0, in.canvasSize.width(), in.canvasSize.height());
    const QLineF line = PageGradient::line(gradientRect, in.rightToLeft);
    const QPointF d = line.p2() - line.p1();
    const double length2 = QPointF::dotProduct(d, d);
    const auto tAt = [&](const QPointF& p) {
        return length2 > 0 ? QPointF::dotProduct(p - line.p1(), d) / length2 : 0.0;
    };
    using Polygon = std::vector<QPointF>;
    // The part of `polygon` where sign * (t - limit) >= 0 (one Sutherland-Hodgman step).
    const auto clip = [&](const Polygon& polygon, double limit, double sign) {
        Polygon out;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const QPointF& a = polygon[i];
            const QPointF& b = polygon[(i + 1) % polygon.size()];
            const double da = sign * (tAt(a) - limit), db = sign * (tAt(b) - limit);
            if (da >= 0)
                out.push_back(a);
            if ((da >= 0) != (db >= 0))
                out.push_back(a + (b - a) * (da / (da - db)));
        }
        return out;
    };
    const Polygon whole{
        {0, 0}, {size.width(), 0}, {size.width(), size.height()}, {0, size.height()}};
    // Below the first stop, between each two stops, beyond the last.
    const auto& stops = PageGradient::kStops;
    std::vector<Polygon> pieces;
    pieces.push_back(clip(whole, stops.front(), -1));
    for (size_t i = 0; i + 1 < stops.size(); ++i)
        pieces.push_back(clip(clip(whole, stops[i], 1), stops[i + 1], -1));
    pieces.push_back(clip(whole, stops.back(), 1));
    int vertices = 0;
    for (const Polygon& piece : pieces)
        vertices += piece.size() >= 3 ? int(piece.size() - 2) * 3 : 0;
    geometry.allocate(vertices);
    auto* v = geometry.vertexDataAsColoredPoint2D();
    const auto put = [&](const QPointF& p) {
        const Premultiplied c = colourAt(in, tAt(p));
        const auto byte = [](double x) {
            return uchar(std::lround(std::clamp(x, 0.0, 1.0) * 255));
        };
        (v++)->set(float(p.x()), float(p.y()), byte(c.r), byte(c.g), byte(c.b), byte(c.a));
    };
    for (const Polygon& piece : pieces)
        for (size_t i = 1; i + 1 < piece.size(); ++i) {
            put(piece[0]);
            put(piece[i]);
            put(piece[i + 1]);
        }
    geometry.markVertexDataDirty();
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
    if (size().isEmpty() || !window()) {
        delete old;
        m_dirty = true;
        return nullptr;
    }
    const GradientInputs inputs{m_gradient, m_canvasSize, m_offsetX, m_color, m_rightToLeft};
    if (paintsWithPainter(window())) {
        auto* node = static_cast<GradientPaintNode*>(old);
        if (!node) {
            node = new GradientPaintNode;
            node->window = window();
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
    auto* node = static_cast<QSGGeometryNode*>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
        m_dirty = true;
    }
    if (m_dirty || m_meshSize != size()) {
        buildGradientMesh(*node->geometry(), size(), inputs);
        node->markDirty(QSGNode::DirtyGeometry);
        m_meshSize = size();
        ++m_paintCount;
        emit painted();
        m_dirty = false;
    }
    return node;
}

void DecorativeBackgroundPainter::paint(QPainter* painter) {
    paintGradient(painter, QRectF(0, 0, width(), height()),
                  {m_gradient, m_canvasSize, m_offsetX, m_color, m_rightToLeft});
    ++m_paintCount;
    emit painted();
}

} // namespace gp
