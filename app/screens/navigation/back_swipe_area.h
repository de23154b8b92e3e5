#pragma once
// The back-swipe of sliding pages, around the root's StackView: a horizontal drag that starts at
// the leading 24 px takes the pointer over from whatever was pressed there and ends in the
// navigator's backSwipeEnded; a press, a click or a vertical drag passes through untouched, so
// the page's own controls at that edge (its back button) still answer.

#include <QPointF>
#include <QPointer>
#include <QQuickItem>

namespace gp {

class Navigator;

class BackSwipeArea : public QQuickItem {
    Q_OBJECT
    // The root navigator (a Navigator); none: no swipes.
    Q_PROPERTY(QObject* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged FINAL)
    Q_PROPERTY(bool swiping READ swiping NOTIFY swipingChanged FINAL)

public:
    static constexpr qreal kEdgeWidth = 24;

    explicit BackSwipeArea(QQuickItem* parent = nullptr);

    QObject* navigator() const;
    void setNavigator(QObject* navigator);
    bool swiping() const { return m_swiping; }

signals:
    void navigatorChanged();
    void swipingChanged();

protected:
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    bool atLeadingEdge(QPointF scenePosition) const;
    void reset();

    QPointer<Navigator> m_navigator;
    bool m_tracking = false;
    bool m_swiping = false;
    QPointF m_start;
};

} // namespace gp
