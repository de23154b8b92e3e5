#pragma once
// The app root's window watcher: it remembers where the main window is (the dimensions are
// written 300 ms after the last move or resize), turns the close button into "hide to the
// tray" or "exit" per the close-to-tray setting, and turns close prevention on after the first
// frame. The shortcuts reach it through its close handler.

#include "foundation/timing/one_shot_timer.h"
#include "foundation/window/main_window.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace gp {

class FirstFrame;
class WindowDimensionsStore;

class WindowWatcher {
public:
    virtual ~WindowWatcher() = default;
    virtual void handleWindowClose() = 0;
};

// The body of the close-window shortcut: runs the watcher's close handler; without a watcher
// nothing happens.
inline void closeFromShortcut(WindowWatcher* watcher) {
    if (watcher)
        watcher->handleWindowClose();
}

class MainWindowWatcher final : public QObject, public WindowWatcher {
public:
    static constexpr std::chrono::milliseconds kSaveDelay{300};
    static constexpr std::chrono::milliseconds kCloseSaveBound{250};

    // What the close path needs beyond the window's bounds. Each operation reports its failure
    // by throwing.
    struct Shell {
        std::function<void()> hide;
        std::function<void(bool on)> setPreventClose;
        // The orderly exit; `alreadyHidden` when the close has hidden the window already.
        std::function<QCoro::Task<>(bool alreadyHidden)> exitApp;
        std::function<bool()> closeToTray;
        // Whether a tray host shows the icon: without one a hidden window could not come back.
        std::function<bool()> trayAvailable;
    };

    // `store` may be null: then nothing is written.
    MainWindowWatcher(std::shared_ptr<MainWindow> window,
                      std::shared_ptr<WindowDimensionsStore> store, Shell shell,
                      TimerFactory timers = systemTimerFactory(), QObject* parent = nullptr);
    ~MainWindowWatcher() override;

    // Listens to the window; on a desktop, turns close prevention on after the first frame.
    void start(FirstFrame& firstFrame);
    void enablePreventClose();

    // Starts a close unless one runs (desktops only).
    void handleWindowClose() override;
    bool isClosing() const { return m_closing; }

    // The write of the remembered (else the window's) place and size; nothing when the place
    // lies on no display or there is no store.
    QCoro::Task<> saveWindowDimensions();

private:
    void onWindowEvent(WindowEvent event);
    void scheduleWindowDimensionsSave();
    QCoro::Task<> close();
    QCoro::Task<> saveLogged();

    std::shared_ptr<MainWindow> m_windowHeld;
    MainWindow& m_window;
    std::shared_ptr<WindowDimensionsStore> m_store;
    Shell m_shell;
    TimerFactory m_timers;
    std::unique_ptr<OneShotTimer> m_saveTimer;
    std::optional<QPointF> m_position;
    std::optional<QSizeF> m_size;
    int m_listener = -1;
    bool m_closing = false;
};

} // namespace gp
