#pragma once
// A progress ring of the item's size and a given stroke: a faint full track and an arc for the
// value (0..1); an indeterminate ring draws a quarter arc that its view turns.

#include <QColor>
#include <QQuickPaintedItem>

namespace gp {

class ProgressRingPainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY changed FINAL)
    Q_PROPERTY(bool indeterminate READ indeterminate WRITE setIndeterminate NOTIFY changed FINAL)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed FINAL)

public:
    explicit ProgressRingPainter(QQuickItem* parent = nullptr);

    double value() const { return m_value; }
    bool indeterminate() const { return m_indeterminate; }
    double strokeWidth() const { return m_strokeWidth; }
    QColor color() const { return m_color; }
    QColor trackColor() const { return m_trackColor; }
    // Out of range values are clamped to 0..1; NaN is 0.
    void setValue(double value);
    void setIndeterminate(bool indeterminate);
    void setStrokeWidth(double width);
    void setColor(const QColor& color);
    void setTrackColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    template <class T> void assign(T& member, const T& value);

    double m_value = 0;
    bool m_indeterminate = false;
    double m_strokeWidth = 4;
    QColor m_color = Qt::black;
    QColor m_trackColor = Qt::transparent;
};

} // namespace gp
