/*
 * Shows pages on a StackView and popups above them, and lets the caller await each one's result.
 * m_routes lists what is open, bottom first; pushPage and showPopup append a route and wait on its
 * done, which is completed when the route is removed. A route leaves the list before its item is
 * closed, so the depthChanged or closed signal that follows finds nothing to do and can't replace
 * the result with an empty one. Pages that left wait in m_leaving until the stack is idle, while
 * closed popups are deleted in popupClosed.
 */
#include "screens/navigation/navigator.h"

#include "foundation/app_error.h"
#include "screens/kit/view_kit.h"

#include <QJSValue>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>

#include <algorithm>

namespace gp {

namespace {
// Both arrays and m_platform share one index, so their orders must match: for slide, index 0 reads
// slidePushEnter and writes pushEnter.
constexpr const char* kTransitionNames[4] = {"pushEnter", "pushExit", "popEnter", "popExit"};
constexpr const char* kTransitionSuffixes[4] = {"PushEnter", "PushExit", "PopEnter", "PopExit"};

// Null means the stack's own transitions, the ones saved in m_platform.
const char* stylePrefix(PageTransition transition) {
    switch (transition) {
    case PageTransition::none:
        return "none";
    case PageTransition::slide:
        return "slide";
    case PageTransition::fade:
        return "fade";
    case PageTransition::platform:
        break;
    }
    return nullptr;
}

// How far a sliding page must be dragged back, as a share of the navigator's width.
constexpr qreal kBackSwipeShare = 0.3;
} // namespace

Navigator::Navigator(QQuickItem* stack, QObject* transitions, QQmlEngine& engine, ViewKit& kit,
                     QObject* parent)
    : QObject(parent), m_stack(stack), m_transitions(transitions), m_engine(engine), m_kit(kit) {
    if (m_stack) {
        // applyTransition overwrites these properties, so the originals are saved first for the
        // platform style.
        for (int i = 0; i < 4; ++i)
            m_platform[i] = m_stack->property(kTransitionNames[i]);
        connect(m_stack, SIGNAL(busyChanged()), this, SLOT(deleteLeavingWhenIdle()));
        connect(m_stack, SIGNAL(depthChanged()), this, SLOT(stackDepthChanged()));
    }
    connect(&kit, &ViewKit::localeChanged, this, &Navigator::slideSignChanged);
    // Connected in the constructor, so the cover flags are up to date before slots connected to
    // routesChanged later run.
    connect(this, &Navigator::routesChanged, this, &Navigator::updateCover);
}

Navigator::~Navigator() {
    // Nobody is left waiting: a pending approval would otherwise hold the pairing slot.
    auto routes = std::move(m_routes);
    for (auto& route : routes)
        route.done.complete(std::nullopt);
}

QCoro::Task<RouteResult> Navigator::pushPage(QQuickItem* page,
                                             std::optional<PageTransition> transition) {
    if (!m_stack || !page)
        co_return std::nullopt;
    Route route;
    route.item = page;
    route.transition = transition.value_or(defaultPageTransition());
    // m_routes gets its own copy of the route, and completing that one must end the wait on this
    // one, so copies of done have to share their state.
    const auto done = route.done;
    connect(page, &QObject::destroyed, this, &Navigator::dropDeadRoutes);
    // A page nobody owns is the navigator's, so that whatever asks for the open layers (the
    // app's keys) finds it and its popups.
    if (!page->parent())
        page->setParent(this);
    // The stack has one set of transitions for all pages, so this page's are set just before the
    // push that uses them.
    applyTransition(route.transition);
    m_routes.push_back(route);
    callStack("push", {QVariant::fromValue<QObject*>(page)});
    emit routesChanged();
    co_return co_await done.wait();
}

QCoro::Task<RouteResult> Navigator::showPopup(QObject* popup) {
    if (!popup)
        co_return std::nullopt;
    Route route;
    route.item = popup;
    route.popup = true;
    const auto done = route.done;
    const QMetaObject* meta = popup->metaObject();
    // closed() is looked up by name because the popup is known here only as a QObject. The popup
    // needs that signal: without it, closing by itself would leave its route waiting.
    const QMetaMethod closed = meta->method(meta->indexOfSignal("closed()"));
    const QMetaMethod handler = metaObject()->method(metaObject()->indexOfSlot("popupClosed()"));
    connect(popup, closed, this, handler);
    connect(popup, &QObject::destroyed, this, &Navigator::dropDeadRoutes);
    m_routes.push_back(route);
    QMetaObject::invokeMethod(popup, "open");
    emit routesChanged();
    co_return co_await done.wait();
}

QObject* Navigator::createPopup(const QUrl& view, const QVariantMap& properties) {
    QQmlComponent component(&m_engine, view);
    // Creating from a component with errors crashes in this Qt.
    if (!component.isReady())
        throw AppError(QStringLiteral("A dialog could not be loaded: ") + component.errorString());
    QVariantMap all = properties;
    all.insert(QStringLiteral("kit"), QVariant::fromValue<QObject*>(&m_kit));
    all.insert(QStringLiteral("navigator"), QVariant::fromValue<QObject*>(this));
    QObject* popup = component.createWithInitialProperties(all, m_engine.rootContext());
    if (!popup)
        throw AppError(QStringLiteral("A dialog could not be created: ") + component.errorString());
    // This settles ownership only; the visual parent is the property set below.
    popup->setParent(this);
    // Inside the root, so the popup takes its theme, font and reading direction.
    popup->setProperty("parent", QVariant::fromValue<QQuickItem*>(m_stack.data()));
    return popup;
}

QObject* Navigator::createPopupOwning(const QUrl& view, std::unique_ptr<QObject> model) {
    // The unique_ptr still owns the model while createPopup may throw. Once the popup exists it
    // becomes the model's parent, so the model is deleted with it.
    QObject* popup =
        createPopup(view, {{QStringLiteral("viewModel"), QVariant::fromValue(model.get())}});
    model.release()->setParent(popup);
    return popup;
}

void Navigator::popRoute(RouteResult result) {
    if (!m_routes.empty())
        finish(m_routes.size() - 1, std::move(result));
}

void Navigator::closeRoute(const QObject* item, RouteResult result) {
    const auto it = std::find_if(m_routes.begin(), m_routes.end(),
                                 [item](const Route& route) { return route.item == item; });
    // Null is refused because it would equal the item of a route whose object has died.
    if (!item || it == m_routes.end())
        return;
    const std::size_t index = std::size_t(it - m_routes.begin());
    // Closing A in A, P, B ends B and then P with no result before A gets its own. finish pops the
    // top of the stack, so a page must be the topmost one when its turn comes.
    while (m_routes.size() > index + 1)
        finish(m_routes.size() - 1, std::nullopt);
    finish(index, std::move(result));
}

void Navigator::popToFirstRoute() {
    auto routes = std::move(m_routes);
    m_routes.clear();
    std::optional<PageTransition> topPage;
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (!it->item)
            continue;
        if (it->popup) {
            QMetaObject::invokeMethod(it->item, "close");
        } else {
            if (!topPage)
                topPage = it->transition;
            m_leaving.push_back(it->item);
        }
    }
    if (topPage && m_stack) {
        applyTransition(*topPage);
        // The invalid QVariant becomes a script null, and StackView's pop(null) goes down to the
        // first item.
        callStack("pop", {QVariant()});
        deleteLeavingWhenIdle();
    }
    for (auto& route : routes)
        route.done.complete(std::nullopt);
    if (!routes.empty())
        emit routesChanged();
}

void Navigator::backSwipeEnded(qreal dx, qreal width) {
    // At a width of 400 the drag must cover 120 px; in right-to-left, a dx of -130 times -1 is 130
    // and counts.
    if (canSwipeBack() && dx * slideSign() >= width * kBackSwipeShare)
        popRoute();
}

bool Navigator::canSwipeBack() const {
    return !m_routes.empty() && !m_routes.back().popup &&
           m_routes.back().transition == PageTransition::slide;
}

bool Navigator::isRoute(const QObject* item) const {
    return std::any_of(m_routes.begin(), m_routes.end(),
                       [item](const Route& route) { return route.item == item; });
}

int Navigator::slideSign() const {
    return m_kit.rightToLeft() ? -1 : 1;
}

void Navigator::applyTransition(PageTransition transition) {
    if (!m_stack)
        return;
    const char* prefix = stylePrefix(transition);
    for (int i = 0; i < 4; ++i) {
        QVariant value = m_platform[i];
        if (prefix && m_transitions)
            value =
                m_transitions->property((QByteArray(prefix) + kTransitionSuffixes[i]).constData());
        m_stack->setProperty(kTransitionNames[i], value);
    }
}

void Navigator::finish(std::size_t index, RouteResult result) {
    // The copy keeps item and done usable after the erase. With two pages open, erasing first
    // leaves one listed while the pop takes the depth from 3 to 2, so stackDepthChanged sees both
    // in step and returns.
    Route route = m_routes[index];
    m_routes.erase(m_routes.begin() + std::ptrdiff_t(index));
    if (route.item) {
        if (route.popup) {
            QMetaObject::invokeMethod(route.item, "close");
        } else if (m_stack) {
            // The leaving page's own style drives the pop, whatever was pushed or popped last.
            applyTransition(route.transition);
            callStack("pop", {});
            m_leaving.push_back(route.item);
            // Without an animation busy may not change at all, so waiting for busyChanged alone
            // could keep the page around.
            deleteLeavingWhenIdle();
        }
    }
    route.done.complete(std::move(result));
    emit routesChanged();
}

void Navigator::callStack(const char* method, const QVariantList& arguments) {
    QJSValue stack = m_engine.toScriptValue(static_cast<QObject*>(m_stack.data()));
    QJSValueList values;
    for (const QVariant& argument : arguments)
        values << (argument.isValid() ? m_engine.toScriptValue(argument)
                                      : QJSValue(QJSValue::NullValue));
    const QJSValue answer =
        stack.property(QString::fromLatin1(method)).callWithInstance(stack, values);
    // A script error doesn't throw in C++ by itself; it comes back as the call's value.
    if (answer.isError())
        throw AppError(QStringLiteral("The navigator failed: ") + answer.toString());
}

void Navigator::deleteLeavingWhenIdle() {
    // A leaving page is animated until the StackView is idle again.
    if (m_stack && m_stack->property("busy").toBool())
        return;
    auto leaving = std::move(m_leaving);
    m_leaving.clear();
    for (const auto& item : leaving)
        if (item)
            item->deleteLater();
}

void Navigator::stackDepthChanged() {
    if (!m_stack)
        return;
    // The first page is the StackView's own; every other item on it is a page route's.
    const int onStack = std::max(0, m_stack->property("depth").toInt() - 1);
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < m_routes.size(); ++i)
        if (!m_routes[i].popup)
            pages.push_back(i);
    // After a push or a pop made by finish the two counts agree, and there is nothing to clean up.
    if (int(pages.size()) <= onStack)
        return;
    // The pages above the stack's depth left it: from the top down, each with what rode on it.
    const std::size_t firstGone = pages[std::size_t(onStack)];
    std::vector<Route> gone(m_routes.begin() + std::ptrdiff_t(firstGone), m_routes.end());
    m_routes.erase(m_routes.begin() + std::ptrdiff_t(firstGone), m_routes.end());
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        if (!it->item)
            continue;
        if (it->popup)
            QMetaObject::invokeMethod(it->item, "close");
        else
            m_leaving.push_back(it->item);
    }
    deleteLeavingWhenIdle();
    for (auto& route : gone)
        route.done.complete(std::nullopt);
    emit routesChanged();
}

void Navigator::popupClosed() {
    // When finish closed the popup, its route is already gone and only the deletion is left. That
    // is deferred because the popup is still emitting closed.
    QObject* popup = sender();
    for (std::size_t i = 0; i < m_routes.size(); ++i) {
        if (m_routes[i].item == popup) {
            // Closed by itself (a tap outside): dismissed.
            Route route = m_routes[i];
            m_routes.erase(m_routes.begin() + std::ptrdiff_t(i));
            route.done.complete(std::nullopt);
            emit routesChanged();
            break;
        }
    }
    if (popup)
        popup->deleteLater();
}

void Navigator::updateCover() {
    // From the top down: a popup is blocked by a modal one above it, hidden by a covering one.
    bool blocked = false;
    bool covered = false;
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if (!it->popup || !it->item)
            continue;
        QObject* popup = it->item;
        // Here the flags describe only the layers above, so this popup's own modal and
        // coversWindow are added afterwards. After the loop they tell what lies over the pages.
        popup->setProperty("enabled", !blocked);
        if (auto* content = popup->property("contentItem").value<QQuickItem*>())
            content->setVisible(!covered);
        blocked = blocked || popup->property("modal").toBool();
        covered = covered || popup->property("coversWindow").toBool();
    }
    if (blocked == m_pagesBlocked && covered == m_pagesCovered)
        return;
    m_pagesBlocked = blocked;
    m_pagesCovered = covered;
    emit coverChanged();
}

void Navigator::dropDeadRoutes() {
    bool dropped = false;
    for (std::size_t i = 0; i < m_routes.size();) {
        // item has turned null by the time destroyed arrives, which is how the dead route is
        // found.
        if (!m_routes[i].item) {
            m_routes[i].done.complete(std::nullopt);
            m_routes.erase(m_routes.begin() + std::ptrdiff_t(i));
            dropped = true;
        } else {
            ++i;
        }
    }
    if (dropped)
        emit routesChanged();
}

} // namespace gp
