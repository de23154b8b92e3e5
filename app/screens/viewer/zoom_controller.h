#pragma once
// The state of one page's zoomable image: its transformation, changed by pinch, trackpad and
// wheel zoom about the pointer, by panning while zoomed and by the double tap's animation. The
// view applies the matrix and reports the gestures; the scale is reported after each one.

#include <QMatrix4x4>
#include <QObject>
#include <QPointF>
#include <QVariantAnimation>

namespace gp {

class ZoomController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QMatrix4x4 matrix READ matrix NOTIFY matrixChanged FINAL)
    Q_PROPERTY(qreal scale READ scale NOTIFY matrixChanged FINAL)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY matrixChanged FINAL)

public:
    // A short animation; its curve is the fixed ease-in-out.
    static constexpr int kDoubleTapMillis = 250;

    explicit ZoomController(QObject* parent = nullptr);

    QMatrix4x4 matrix() const { return m_matrix; }
    qreal scale() const;
    bool zoomed() const;

    // Pinch or trackpad zoom by `factor` about a point of the view.
    Q_INVOKABLE void zoomBy(qreal factor, qreal x, qreal y);
    // A wheel turn: 120 units (one notch) zoom by 1.2.
    Q_INVOKABLE void wheel(qreal angleDeltaY, qreal x, qreal y);
    // A pinch in progress: its scale and translation since it began, about its centre.
    Q_INVOKABLE void pinchStarted();
    Q_INVOKABLE void pinchTo(qreal activeScale, qreal x, qreal y);
    // A drag while zoomed: its translation since it began.
    Q_INVOKABLE void dragStarted();
    // The drag's translation so far, in a view of that size (the pan stays within it).
    Q_INVOKABLE void dragTo(qreal dx, qreal dy, qreal viewWidth, qreal viewHeight);
    // The end of a pinch, wheel turn or drag: reports the scale.
    Q_INVOKABLE void interactionEnded();
    // Where the double tap went down, then the tap itself in a window of that size.
    Q_INVOKABLE void doubleTapDown(qreal x, qreal y);
    Q_INVOKABLE void doubleTap(qreal windowWidth, qreal windowHeight);
    Q_INVOKABLE void reset();

signals:
    void matrixChanged();
    void scaleReported(qreal scale);

private:
    void setMatrix(const QMatrix4x4& matrix);

    QMatrix4x4 m_matrix;
    QPointF m_tap;
    qreal m_pinchScale = 1;
    QPointF m_dragged;
    QVariantAnimation m_animation;
    QMatrix4x4 m_from;
    QMatrix4x4 m_to;
};

} // namespace gp
