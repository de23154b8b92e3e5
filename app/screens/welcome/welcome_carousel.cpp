/*
 * Moves a single number, the position counted in pages, and derives the cards' places and the
 * current page from it. Dragging, the settling after a drag and the page animation write it
 * through setPosition(), and beginDrag() and animateTo() first stop whatever is running, so that
 * two of them don't pull at it together. A drag has to begin with beginDrag(), since dragTo()
 * measures from the position stored there. The page width comes from the metrics, whose changes
 * are passed on as a change of position.
 */
#include "screens/welcome/welcome_carousel.h"

#include <QParallelAnimationGroup>
#include <QPointF>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace gp {

WelcomeCarousel::WelcomeCarousel(WelcomeMetrics& metrics, int pageCount, QObject* parent)
    : QObject(parent), m_metrics(metrics), m_pageCount(pageCount) {
    connect(&m_metrics, &WelcomeMetrics::changed, this, &WelcomeCarousel::positionChanged);
    // A new viewport fraction starts the carousel afresh on the current page.
    connect(&m_metrics, &WelcomeMetrics::viewportFractionChanged, this, [this] {
        if (m_settle)
            m_settle->stop();
        // A running page animation is left alone, since its next step sets the position anyway.
        if (!m_animating)
            setPosition(m_currentPage);
    });
}

QEasingCurve WelcomeCarousel::pageCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // A spline segment starts at (0, 0), and the last one has to end at (1, 1).
    curve.addCubicBezierSegment(QPointF(0.4, 0), QPointF(0.2, 1), QPointF(1, 1));
    return curve;
}

QVariantList WelcomeCarousel::cardOffsets() const {
    const double page = m_metrics.pageWidth();
    // Centres the current page. With a window of 1000 and pages of 800, three cards stand at 100,
    // 900 and 1700 for position 0 and at -700, 100 and 900 for position 1; right to left, position
    // 0 gives 100, -700 and -1500.
    const double start = (m_metrics.windowWidth() - page) / 2;
    const double direction = m_rightToLeft ? -1 : 1;
    QVariantList offsets;
    for (int index = 0; index < m_pageCount; ++index)
        offsets << start + (index - m_position) * page * direction;
    return offsets;
}

void WelcomeCarousel::setRightToLeft(bool rightToLeft) {
    if (rightToLeft == m_rightToLeft)
        return;
    m_rightToLeft = rightToLeft;
    emit positionChanged();
}

void WelcomeCarousel::setScrollOffset(double offset) {
    if (offset == m_scrollOffset)
        return;
    m_scrollOffset = offset;
    emit scrollOffsetChanged();
}

// Returns the animation unstarted: the caller starts it or adds it to a group, which then owns it.
QAbstractAnimation* WelcomeCarousel::animation(double from, double to, int millis,
                                               const QEasingCurve& curve,
                                               std::function<void(double)> apply) {
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(millis);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [apply = std::move(apply)](const QVariant& value) { apply(value.toDouble()); });
    return animation;
}

void WelcomeCarousel::animateTo(int page, bool scrollToTop) {
    // Must come first: stopping an older page animation runs its handler below, which clears both
    // flags. Done later, that would clear the flags of the new animation.
    stopAnimations();
    auto* group = new QParallelAnimationGroup(this);
    group->addAnimation(animation(m_position, page, kPageAnimationMillis, pageCurve(),
                                  [this](double value) { setPosition(value); }));
    if (scrollToTop && m_scrollOffset >= 1) {
        // Set before scrollAnimating turns true, so a view that starts following this value begins
        // where the page stands.
        m_animatedScrollOffset = m_scrollOffset;
        group->addAnimation(
            animation(m_scrollOffset, 0, kPageAnimationMillis, pageCurve(), [this](double value) {
                m_animatedScrollOffset = value;
                emit scrollChanged();
            }));
        setScrollAnimating(true);
    }
    // Finished or stopped, the animation is over.
    connect(group, &QAbstractAnimation::stateChanged, this,
            [this](QAbstractAnimation::State state) {
                if (state != QAbstractAnimation::Stopped)
                    return;
                setScrollAnimating(false);
                setAnimating(false);
            });
    m_pageAnimation = group;
    setAnimating(true);
    // The group deletes itself and its animations once stopped. The QPointer then becomes null, so
    // stopAnimations() never reaches a deleted group.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void WelcomeCarousel::stopAnimations() {
    if (m_pageAnimation)
        m_pageAnimation->stop();
    if (m_settle)
        m_settle->stop();
}

void WelcomeCarousel::beginDrag() {
    stopAnimations();
    m_dragStart = m_position;
}

// Turns pixels into pages with the sign of the reading direction: left to right, a drag of -200 px
// on pages of 800 px is +0.25 page. It is 0 while the page has no width, so a drag then moves
// nothing.
double WelcomeCarousel::pagesPerPixel() const {
    const double page = m_metrics.pageWidth();
    return page > 0 ? (m_rightToLeft ? 1 : -1) / page : 0;
}

void WelcomeCarousel::dragTo(double translationX) {
    setPosition(
        std::clamp(m_dragStart + translationX * pagesPerPixel(), 0.0, double(m_pageCount - 1)));
}

void WelcomeCarousel::endDrag(double velocityX) {
    const double speed = velocityX * pagesPerPixel();
    // A slow release goes to the nearest page, a fast one to the neighbour in its direction. From
    // 0.3, a fast forward swipe goes to 1, a fast backward one to 0 and a slow one back to 0. On
    // pages of 800 px, fast means above 320 px/s.
    double target = std::round(m_position);
    if (speed > kSwipePagesPerSecond)
        target = std::floor(m_position) + 1;
    else if (speed < -kSwipePagesPerSecond)
        target = std::ceil(m_position) - 1;
    target = std::clamp(target, 0.0, double(m_pageCount - 1));
    if (target == m_position)
        return;
    // Settling does not set the animating flag; a new drag or page animation simply stops it.
    m_settle = animation(m_position, target, kSettleMillis, QEasingCurve::OutCubic,
                         [this](double value) { setPosition(value); });
    m_settle->start(QAbstractAnimation::DeleteWhenStopped);
}

void WelcomeCarousel::setPosition(double position) {
    if (position == m_position)
        return;
    m_position = position;
    // Goes out before the current page is updated, so a listener that reads currentPage here can
    // still get the old one.
    emit positionChanged();
    // The nearest card is the current page, as soon as the carousel passes half way.
    const int nearest = std::clamp(int(std::lround(position)), 0, m_pageCount - 1);
    if (nearest != m_currentPage) {
        m_currentPage = nearest;
        emit currentPageChanged();
    }
}

void WelcomeCarousel::setAnimating(bool animating) {
    if (animating == m_animating)
        return;
    m_animating = animating;
    emit animatingChanged();
}

void WelcomeCarousel::setScrollAnimating(bool animating) {
    if (animating == m_scrollAnimating)
        return;
    m_scrollAnimating = animating;
    emit scrollChanged();
}

} // namespace gp
