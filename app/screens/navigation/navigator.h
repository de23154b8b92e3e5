#pragma once
// The root navigator: the pages on the root's StackView and the dialogs and sheets over them,
// all of them routes in one stack. Every route is awaited by whoever opened it and answers
// once, however it ends: with the result it was closed with, or none when it was dismissed,
// popped by the system, or its navigator went away.

#include "foundation/async/shared_completion.h"
#include "screens/navigation/page_transition.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;

namespace gp {

class ViewKit;

using RouteResult = std::optional<QVariant>;

class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY routesChanged FINAL)
    Q_PROPERTY(bool canSwipeBack READ canSwipeBack NOTIFY routesChanged FINAL)
    // +1 when pages slide in from the right, -1 when the reading direction mirrors them.
    Q_PROPERTY(int slideSign READ slideSign NOTIFY slideSignChanged FINAL)
    // Whether a modal popup is open over the pages: they take no pointer or key then (their
    // pointer handlers would otherwise still see the presses the popup takes).
    Q_PROPERTY(bool pagesBlocked READ pagesBlocked NOTIFY coverChanged FINAL)
    // Whether a popup that covers the whole window is open over the pages: they leave the
    // accessibility tree then (the root shows a picture of them behind the popup).
    Q_PROPERTY(bool pagesCovered READ pagesCovered NOTIFY coverChanged FINAL)

public:
    // `stack` is the StackView, `transitions` the object holding each style's four
    // transitions ("fadePushEnter", "slidePopExit", ...). Both stay the caller's.
    Navigator(QQuickItem* stack, QObject* transitions, QQmlEngine& engine, ViewKit& kit,
              QObject* parent = nullptr);
    ~Navigator() override;

    // Pushes the page with `transition` (the app-wide default when none is given) and answers
    // the route's result. The navigator deletes the page once it has left.
    QCoro::Task<RouteResult> pushPage(QQuickItem* page,
                                      std::optional<PageTransition> transition = std::nullopt);
    // Opens a popup (a Dialog or a sheet) as a route and answers its result; the navigator
    // deletes it once it has closed.
    QCoro::Task<RouteResult> showPopup(QObject* popup);
    // Creates a popup from its view with the kit, this navigator ("navigator") and `properties`
    // set, in the root's overlay. Throws AppError with the view's errors.
    QObject* createPopup(const QUrl& view, const QVariantMap& properties = {});
    // The same with `model` as its "viewModel", which the popup then owns; when the popup cannot
    // be made, the model goes with the failure.
    QObject* createPopupOwning(const QUrl& view, std::unique_ptr<QObject> model);

    // Closes the top route with `result`; nothing when only the first page is shown.
    void popRoute(RouteResult result = std::nullopt);
    Q_INVOKABLE void pop() { popRoute(); }
    Q_INVOKABLE void popWith(const QVariant& result) { popRoute(result); }
    // Closes the route of that page or popup with `result`, wherever it lies: the routes above
    // it close first, answering none. Nothing when it is no open route.
    void closeRoute(const QObject* item, RouteResult result = std::nullopt);
    // Closes every dialog and sheet and pops every page above the first; each answers none.
    void popToFirstRoute();
    // The end of a swipe from the leading edge by `dx` over a navigator `width` wide: pops a
    // sliding page that was dragged far enough.
    Q_INVOKABLE void backSwipeEnded(qreal dx, qreal width);

    // The routes above the first page.
    int depth() const { return int(m_routes.size()); }
    bool canSwipeBack() const;
    // Whether the page or popup is one of the open routes.
    bool isRoute(const QObject* item) const;
    int slideSign() const;
    bool pagesBlocked() const { return m_pagesBlocked; }
    bool pagesCovered() const { return m_pagesCovered; }
    QQuickItem* stack() const { return m_stack; }
    QQmlEngine& engine() const { return m_engine; }
    ViewKit& kit() const { return m_kit; }

signals:
    void routesChanged();
    void slideSignChanged();
    void coverChanged();

private slots:
    void popupClosed();
    void deleteLeavingWhenIdle();
    // A page that popped the StackView itself (not through popRoute) ends its route with none,
    // so the routes never hold a page that is gone from the stack.
    void stackDepthChanged();
    // A page or popup deleted by someone else ends its route with none.
    void dropDeadRoutes();
    // Blocks each layer under a modal popup and hides each one under a popup that covers the
    // window (a popup tells so by a true `coversWindow`): what lies under a modal route is
    // neither reached by the pointer nor on the accessibility bus.
    void updateCover();

private:
    struct Route {
        QPointer<QObject> item;
        bool popup = false;
        PageTransition transition = PageTransition::platform;
        SharedCompletion<RouteResult> done;
    };

    void applyTransition(PageTransition transition);
    // Takes the route out and answers its awaiter; a page leaves the StackView, a popup closes.
    void finish(std::size_t index, RouteResult result);
    void callStack(const char* method, const QVariantList& arguments);

    QPointer<QQuickItem> m_stack;
    QPointer<QObject> m_transitions;
    QQmlEngine& m_engine;
    ViewKit& m_kit;
    // The style's own transitions, for the platform routes.
    QVariant m_platform[4];
    std::vector<Route> m_routes;
    // Pages popped while their exit is still animated.
    std::vector<QPointer<QObject>> m_leaving;
    bool m_pagesBlocked = false;
    bool m_pagesCovered = false;
};

} // namespace gp
