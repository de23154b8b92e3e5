#pragma once
// The app root's window watcher as the shortcuts reach it: its window-close handler hides the
// window to the tray or exits, per the close-to-tray setting. The watcher itself comes with
// the main window's close handling; until then the root has none.

namespace gp {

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

} // namespace gp
