/*
 * Watches mouse events on their way to child items and turns a sideways drag from the leading edge
 * into a call of the navigator's backSwipeEnded. A press only arms m_tracking; a move past the
 * drag threshold sets m_swiping and grabs the mouse, after which moves and the release reach this
 * item's own handlers instead of the child's. Release and a lost grab both go through reset.
 */
#include "screens/navigation/back_swipe_area.h"

#include "screens/navigation/navigator.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

namespace gp {

BackSwipeArea::BackSwipeArea(QQuickItem* parent) : QQuickItem(parent) {
    setFiltersChildMouseEvents(true);
    // To receive the drag once it has taken the pointer over.
    setAcceptedMouseButtons(Qt::LeftButton);
}

QObject* BackSwipeArea::navigator() const {
    return m_navigator;
}

void BackSwipeArea::setNavigator(QObject* navigator) {
    auto* typed = qobject_cast<Navigator*>(navigator);
    if (typed == m_navigator)
        return;
    m_navigator = typed;
    emit navigatorChanged();
}

bool BackSwipeArea::atLeadingEdge(QPointF scenePosition) const {
    const qreal x = mapFromScene(scenePosition).x();
    // With a width of 400, x below 24 counts, or x from 376 up when slideSign is negative.
    return m_navigator && m_navigator->slideSign() < 0 ? x >= width() - kEdgeWidth : x < kEdgeWidth;
}

bool BackSwipeArea::childMouseEventFilter(QQuickItem* item, QEvent* event) {
    Q_UNUSED(item);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_tracking = mouse->button() == Qt::LeftButton && m_navigator &&
                     m_navigator->canSwipeBack() && atLeadingEdge(mouse->scenePosition());
        m_start = mouse->scenePosition();
        return false;
    }
    case QEvent::MouseMove: {
        if (!m_tracking || m_swiping)
            return false;
        const QPointF moved = static_cast<QMouseEvent*>(event)->scenePosition() - m_start;
        const int threshold = QGuiApplication::styleHints()->startDragDistance();
        // With a threshold of 10, a move of (12, 5) starts the swipe and (12, 20) gives it up for
        // the rest of this press, while (4, 30) decides nothing yet.
        if (std::abs(moved.x()) <= threshold)
            return false;
        if (std::abs(moved.y()) > std::abs(moved.x())) {
            // A vertical drag belongs to the page (a list scrolling).
            m_tracking = false;
            return false;
        }
        m_swiping = true;
        emit swipingChanged();
        grabMouse();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_swiping)
            m_tracking = false;
        return false;
    default:
        return false;
    }
}

void BackSwipeArea::mousePressEvent(QMouseEvent* event) {
    // A press on no page at all: nothing to swipe, and nothing to take.
    event->ignore();
}

void BackSwipeArea::mouseMoveEvent(QMouseEvent* event) {
    event->setAccepted(m_swiping);
}

void BackSwipeArea::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_swiping) {
        event->ignore();
        return;
    }
    const qreal dx = event->scenePosition().x() - m_start.x();
    // reset comes before ungrabMouse, so that the mouseUngrabEvent it causes finds m_swiping false
    // and emits nothing more. The local QPointer covers a swipingChanged handler that destroys the
    // navigator.
    QPointer<Navigator> navigator = m_navigator;
    reset();
    ungrabMouse();
    if (navigator)
        navigator->backSwipeEnded(dx, width());
}

void BackSwipeArea::mouseUngrabEvent() {
    // If the grab is taken away in mid-drag, the swipe is dropped without telling the navigator.
    reset();
}

void BackSwipeArea::reset() {
    m_tracking = false;
    if (m_swiping) {
        m_swiping = false;
        emit swipingChanged();
    }
}

} // namespace gp
