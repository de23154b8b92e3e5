#pragma once
// The taskbar state of a window through the window manager's EWMH protocol, and the title bar's
// brightness through the theme-variant property that window managers with themed title bars
// read, on the toolkit's own X connection (the window's). Does nothing off the xcb platform.

#include "glanceport/engine/taskbar.h"

namespace gp::host {

class X11Taskbar final : public engine::Taskbar {
public:
    void setSkipTaskbar(QWindow& window, bool skip) override;
    void setDarkTitleBar(QWindow& window, bool dark) override;
};

} // namespace gp::host
