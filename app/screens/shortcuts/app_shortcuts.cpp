#include "screens/shortcuts/app_shortcuts.h"

#include "foundation/utils/platform.h"
#include "screens/navigation/navigator.h"
#include "screens/root/window_watcher.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace gp {

AppShortcuts::AppShortcuts(Navigator& navigator, QQuickWindow* window, Actions actions,
                           QObject* parent)
    : QObject(parent), m_navigator(&navigator), m_window(window), m_actions(std::move(actions)),
      m_closeTimer(m_actions.timers()),
      m_closeWindowEnabled(isCurrentPlatformIn({TargetPlatform::macos})),
      m_quitEnabled(isCurrentPlatformIn({TargetPlatform::linux})) {}

// The pending close dies with the timer: a shortcut gone before the 200 ms closes nothing.
AppShortcuts::~AppShortcuts() = default;

void AppShortcuts::popRoute() {
    if (m_navigator)
        m_navigator->popRoute();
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
