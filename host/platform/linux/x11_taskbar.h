#pragma once
// The taskbar state of a window through the window manager's EWMH protocol, on the toolkit's
// own X connection (the window's). Does nothing off the xcb platform.

#include "glanceport/engine/taskbar.h"

namespace gp::host {

class X11Taskbar final : public engine::Taskbar {
public:
    void setSkipTaskbar(QWindow& window, bool skip) override;
};

} // namespace gp::host
