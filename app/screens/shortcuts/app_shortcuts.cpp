#include "screens/shortcuts/app_shortcuts.h"

#include "foundation/utils/platform.h"
#include "screens/navigation/navigator.h"
#include "screens/root/window_watcher.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace gp {

AppShortcuts::AppShortcuts(Navigator& navigator, QQuickWindow* window, Actions actions,
                           QObject* parent)
    : QObject(parent), m_navigator(&navigator), m_window(window), m_actions(std::move(actions)),
      m_closeTimer(m_actions.timers()),
      m_closeWindowEnabled(isCurrentPlatformIn({TargetPlatform::macos})),
      m_quitEnabled(isCurrentPlatformIn({TargetPlatform::linux})) {
    if (m_window)
        m_window->installEventFilter(this);
}

bool AppShortcuts::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the window's own teardown sends events while it is only a QWindow, when
    // the typed pointer may not be read.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) ||
        watched != m_window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        key->modifiers() & ~Qt::KeypadModifier)
        return false;
    // Buttons and cards take Space only; Enter activates them the same way. Text fields and
    // the rest keep their own Enter.
    QQuickItem* focused = m_window->activeFocusItem();
    if (!focused || !focused->inherits("QQuickAbstractButton"))
        return false;
    if (key->isAutoRepeat())
        return true;
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(focused, &space);
    return true;
}

// The pending close dies with the timer: a shortcut gone before the 200 ms closes nothing.
AppShortcuts::~AppShortcuts() = default;

namespace {

// Popup's "closePolicy" flag for Escape.
constexpr int kCloseOnEscape = 0x10;

// Where a shown popup lies in the window's stacking: its z, then its place among the overlay's
// items (a popup opened later lies above one of the same z).
std::pair<qreal, qsizetype> stacking(QObject* popup) {
    const auto* content = popup->property("contentItem").value<QQuickItem*>();
    const QQuickItem* frame = content ? content->parentItem() : nullptr;
    const QQuickItem* overlay = frame ? frame->parentItem() : nullptr;
    const qsizetype place = overlay ? overlay->childItems().indexOf(frame) : -1;
    return {popup->property("z").toReal(), place};
}

// A popup on its way out is shown until its exit transition ends, but no longer a layer.
bool closing(const QObject* popup) {
    const auto* exit = popup->property("exit").value<QObject*>();
    return exit && exit->property("running").toBool();
}

void addShownPopups(QObject* within, std::vector<QObject*>& popups) {
    if (!within)
        return;
    for (QObject* child : within->findChildren<QObject*>()) {
        // A tooltip is no layer of its own: it follows the pointer and the focus.
        if (child->inherits("QQuickPopup") && !child->inherits("QQuickToolTip") &&
            child->property("visible").toBool() && !closing(child) &&
            std::find(popups.begin(), popups.end(), child) == popups.end())
            popups.push_back(child);
    }
}

} // namespace

QObject* AppShortcuts::topPopup() const {
    std::vector<QObject*> popups;
    // The root's views with their drawers and menus, the navigator's pages, dialogs and sheets
    // with theirs, and whatever else the window holds.
    addShownPopups(parent(), popups);
    addShownPopups(m_navigator, popups);
    if (m_window)
        addShownPopups(m_window->contentItem(), popups);
    QObject* top = nullptr;
    std::pair<qreal, qsizetype> topPlace{};
    for (QObject* popup : popups) {
        const auto place = stacking(popup);
        if (!top || place > topPlace) {
            top = popup;
            topPlace = place;
        }
    }
    return top;
}

void AppShortcuts::popRoute() {
    if (!m_navigator)
        return;
    // The innermost layer takes Escape: a drawer, menu or list that is open over the routes
    // closes first, and a route only when nothing is open above it.
    QObject* popup = topPopup();
    if (!popup || m_navigator->isRoute(popup)) {
        m_navigator->popRoute();
        return;
    }
    // A popup that does not close by Escape holds it, so nothing beneath it moves.
    if (popup->property("closePolicy").toInt() & kCloseOnEscape)
        QMetaObject::invokeMethod(popup, "close");
}

void AppShortcuts::activateFocused() {
    // The controls take Space as their activation key.
    QQuickItem* focused = m_window ? m_window->activeFocusItem() : nullptr;
    if (!focused)
        return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(focused, &press);
    QCoreApplication::sendEvent(focused, &release);
}

void AppShortcuts::closeWindow() {
    if (!m_closeWindowEnabled)
        return;
    m_closeTimer->start(kCloseWindowDelay, [this] {
        closeFromShortcut(m_actions.windowWatcher ? m_actions.windowWatcher() : nullptr);
    });
}

void AppShortcuts::quitApp() {
    if (m_quitEnabled && m_actions.exitApp)
        m_actions.exitApp();
}

} // namespace gp
