#pragma once
// The app's tray: its icon with the show and quit menu, set up again after every language
// change, and what its clicks do. One per process; it exists before the providers.

#include "foundation/host/host_channel.h"
#include "foundation/models/enums.h"
#include "foundation/tray/tray_icon.h"
#include "foundation/window/main_window.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace gp {

// The icon's image (a glyph drawn for light and dark panels alike) and tool tip.
inline constexpr const char* kTrayIconPath = ":/assets/img/menubar-36.png";
inline constexpr const char* kTrayToolTip = "Glanceport";

// What the tray's clicks reach: the window, the host's window-order answer and the exit.
struct TrayActions {
    std::shared_ptr<MainWindow> window;
    HostChannel host{nullptr};
    std::function<QCoro::Task<>()> exitApp;
};

class Tray {
public:
    explicit Tray(std::unique_ptr<TrayIcon> icon);

    // Takes down any icon set before, then puts it up with the menu in the current language
    // and the tool tip. A failure, and a desktop without a tray host, is logged as "Failed to
    // init tray" under "TrayHelper"; the icon is set up all the same, since Qt docks it when a
    // host appears later (at login the panel often starts after the app). Never raises.
    void initTray();
    // Takes the icon down (the exit's clean-up). Raises what the icon raises.
    void destroy();

    // Until the actions are set (the window exists), clicks do nothing.
    void setActions(TrayActions actions);

    // The handlers of the icon's events; none raises, failures are logged.
    void onTrayMenuItemClick(const QString& key);
    void onTrayIconClick();
    void onTrayIconRightClick();

private:
    std::unique_ptr<TrayIcon> m_icon;
    std::optional<TrayActions> m_actions;
};

// Whether the window is in front: false when it is hidden or minimised; else the host's
// isAppWindowOnTop (no answer counts as false); when the host fails or does not know the
// method, whether the window has the focus.
QCoro::Task<bool> isAppWindowInFront(std::shared_ptr<MainWindow> window, HostChannel host);

// The process's tray, over the system's tray icon.
Tray& appTray();

} // namespace gp
