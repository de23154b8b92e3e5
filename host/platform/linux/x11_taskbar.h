#pragma once
// The taskbar state of a window through the window manager's EWMH protocol, and the title bar's
// brightness through the theme-variant property that window managers with themed title bars
// read, on the toolkit's own X connection (the window's). Does nothing off the xcb platform.

#include "glanceport/engine/taskbar.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <map>

namespace gp::host {

class X11Taskbar final : public engine::Taskbar, public QAbstractNativeEventFilter {
public:
    // Watches the toolkit's X events from here on (the application object must exist).
    X11Taskbar();
    ~X11Taskbar() override;

    void setSkipTaskbar(QWindow& window, bool skip) override;
    void setDarkTitleBar(QWindow& window, bool dark) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Windows hidden while the window manager still managed them: when it withdraws one it
    // drops the window's state, so the wanted taskbar state is written again then. An entry
    // goes when the manager takes the window back.
    struct Wanted {
        bool skip = false;
        bool withdrawn = false;
    };
    std::map<std::uint32_t, Wanted> m_afterWithdrawal;
};

} // namespace gp::host
