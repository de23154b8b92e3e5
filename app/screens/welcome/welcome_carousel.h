#pragma once
// The welcome page's card carousel and the page's scroll while a page animation runs: where
// the carousel stands (a position in pages, the current page its nearest one), where each card
// sits, swiping, and the 700 ms page animation that may scroll the page to its top alongside.
// The view binds the cards' places and, while the scroll animates, the scroll offset.

#include "screens/welcome/welcome_metrics.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

class QAbstractAnimation;

namespace gp {

class WelcomeCarousel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double position READ position NOTIFY positionChanged FINAL)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged FINAL)
    // The x of each card's page inside the carousel (as wide as the window).
    Q_PROPERTY(QVariantList cardOffsets READ cardOffsets NOTIFY positionChanged FINAL)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged FINAL)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY positionChanged FINAL)
    // The page's scroll offset above its top, as the view reports it.
    Q_PROPERTY(double scrollOffset READ scrollOffset WRITE setScrollOffset NOTIFY
                   scrollOffsetChanged FINAL)
    // While true the view's scroll follows animatedScrollOffset.
    Q_PROPERTY(bool scrollAnimating READ scrollAnimating NOTIFY scrollChanged FINAL)
    Q_PROPERTY(double animatedScrollOffset READ animatedScrollOffset NOTIFY scrollChanged FINAL)

public:
    static constexpr int kPageAnimationMillis = 700;
    static constexpr int kSettleMillis = 300;
    // A swipe faster than this (pages per second) turns to the next card.
    static constexpr double kSwipePagesPerSecond = 0.4;

    WelcomeCarousel(WelcomeMetrics& metrics, int pageCount, QObject* parent = nullptr);

    double position() const { return m_position; }
    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }
    QVariantList cardOffsets() const;
    bool animating() const { return m_animating; }
    bool rightToLeft() const { return m_rightToLeft; }
    void setRightToLeft(bool rightToLeft);
    double scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(double offset);
    bool scrollAnimating() const { return m_scrollAnimating; }
    double animatedScrollOffset() const { return m_animatedScrollOffset; }

    // The page animation to `page` over 700 ms on the cubic (0.4, 0, 0.2, 1); with
    // scrollToTop, a page scrolled 1 px or more scrolls to its top alongside. `animating` holds
    // until both end, however they end.
    void animateTo(int page, bool scrollToTop);

    // A swipe: the drag's translation so far, then its end with the horizontal velocity (px/s).
    Q_INVOKABLE void beginDrag();
    Q_INVOKABLE void dragTo(double translationX);
    Q_INVOKABLE void endDrag(double velocityX);

    static QEasingCurve pageCurve();

signals:
    void positionChanged();
    void currentPageChanged();
    void animatingChanged();
    void scrollOffsetChanged();
    void scrollChanged();

private:
    QAbstractAnimation* animation(double from, double to, int millis, const QEasingCurve& curve,
                                  std::function<void(double)> apply);
    void stopAnimations();
    void setPosition(double position);
    void setAnimating(bool animating);
    void setScrollAnimating(bool animating);
    double pagesPerPixel() const;

    WelcomeMetrics& m_metrics;
    int m_pageCount;
    double m_position = 0;
    int m_currentPage = 0;
    bool m_animating = false;
    bool m_rightToLeft = false;
    double m_scrollOffset = 0;
    bool m_scrollAnimating = false;
    double m_animatedScrollOffset = 0;
    double m_dragStart = 0;
    QPointer<QAbstractAnimation> m_pageAnimation;
    QPointer<QAbstractAnimation> m_settle;
};

} // namespace gp
