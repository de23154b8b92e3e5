#pragma once
// Paints the page gradient as if it covered a canvas (normally the window) of which this item
// shows the part at offsetX: panels and bars that lie over the backdrop continue it.
//
// Drawn without an image of its own: a painted item keeps a pixmap of its size besides its
// texture, and even a texture alone of a window-sized item was much of an idle window's memory.
// The software renderer paints the gradient into the window as it repaints; the hardware ones
// draw a mesh whose vertex colours make the gradient. "Paints" counts each renewal of the node
// for new inputs or a new size.

#include "screens/kit/background/page_gradient.h"

#include <QQuickItem>

namespace gp {

class DecorativeBackgroundPainter : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(gp::PageGradient gradient READ gradient WRITE setGradient NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QSizeF canvasSize READ canvasSize WRITE setCanvasSize NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double offsetX READ offsetX WRITE setOffsetX NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted FINAL)

public:
    explicit DecorativeBackgroundPainter(QQuickItem* parent = nullptr);

    const PageGradient& gradient() const { return m_gradient; }
    QSizeF canvasSize() const { return m_canvasSize; }
    double offsetX() const { return m_offsetX; }
    QColor color() const { return m_color; }
    bool rightToLeft() const { return m_rightToLeft; }
    // How often it has painted: an equal input asks for no paint.
    int paintCount() const { return m_paintCount; }

    void setGradient(const PageGradient& gradient);
    void setCanvasSize(QSizeF size);
    void setOffsetX(double offsetX);
    void setColor(const QColor& color);
    void setRightToLeft(bool rightToLeft);

    void paint(QPainter* painter);

signals:
    void inputsChanged();
    void painted();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    template <class T> void assign(T& member, const T& value);

    PageGradient m_gradient;
    QSizeF m_canvasSize;
    double m_offsetX = 0;
    QColor m_color = Qt::transparent;
    bool m_rightToLeft = false;
    int m_paintCount = 0;
    bool m_dirty = true; // the node no longer shows the inputs
    QSizeF m_meshSize;   // the size the hardware renderers' mesh was cut for
};

} // namespace gp
