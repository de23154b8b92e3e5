#pragma once
// The window-system side of the main window that the app cannot do with the toolkit alone:
// whether the taskbar leaves the window out, and whether its title bar is drawn dark. The host
// implements it for its window system.

class QWindow;

namespace gp::engine {

class Taskbar {
public:
    virtual ~Taskbar() = default;
    // Leaves `window` out of the taskbar (or puts it back); nothing where the window system
    // has no such state.
    virtual void setSkipTaskbar(QWindow& window, bool skip) = 0;
    // Asks the window manager for a dark or a light title bar; nothing where it has no say.
    virtual void setDarkTitleBar(QWindow& window, bool dark) = 0;
};

} // namespace gp::engine
