#pragma once
// The app-wide keyboard shortcuts around the root navigator: Escape closes the innermost open
// popup, else one route per press (nothing on the home page); Select, Enter and Return activate
// the focused button or card as Space does; Control+W (the Command key of the macOS branch)
// closes the window 200 ms later; Control+Q quits on the Linux branch.

#include "foundation/timing/one_shot_timer.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QQuickWindow;

namespace gp {

class Navigator;
class WindowWatcher;

class AppShortcuts : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool closeWindowEnabled READ closeWindowEnabled CONSTANT FINAL)
    Q_PROPERTY(bool quitEnabled READ quitEnabled CONSTANT FINAL)

public:
    static constexpr std::chrono::milliseconds kCloseWindowDelay{200};

    struct Actions {
        // The window watcher above the shortcuts, or null when there is none.
        std::function<WindowWatcher*()> windowWatcher;
        // The orderly exit.
        std::function<void()> exitApp;
        TimerFactory timers = systemTimerFactory();
    };

    AppShortcuts(Navigator& navigator, QQuickWindow* window, Actions actions,
                 QObject* parent = nullptr);
    ~AppShortcuts() override;

    // Which platform branches are active; fixed when the shortcuts are made.
    bool closeWindowEnabled() const { return m_closeWindowEnabled; }
    bool quitEnabled() const { return m_quitEnabled; }

    Q_INVOKABLE void popRoute();
    Q_INVOKABLE void activateFocused();
    Q_INVOKABLE void closeWindow();
    Q_INVOKABLE void quitApp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The shown popup (dialog, sheet, drawer, menu) that lies above all others, or null.
    QObject* topPopup() const;

    QPointer<Navigator> m_navigator;
    QPointer<QQuickWindow> m_window;
    Actions m_actions;
    std::unique_ptr<OneShotTimer> m_closeTimer;
    bool m_closeWindowEnabled;
    bool m_quitEnabled;
};

} // namespace gp
