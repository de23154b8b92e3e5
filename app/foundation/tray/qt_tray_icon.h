#pragma once
// The tray icon over QSystemTrayIcon and a QMenu: the StatusNotifierItem protocol where the
// session bus has a watcher with a host, else the XEmbed system tray of X11.

#include "foundation/async.h"
#include "foundation/tray/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace gp {

class QtTrayIcon final : public TrayIcon {
public:
    QtTrayIcon();
    ~QtTrayIcon() override;

    bool isHostAvailable() const override;
    void show(const TrayIconSpec& spec) override;
    void remove() override;
    void setEvents(Events events) override;

private:
    Events m_events;
    // Both go from the event loop: the quit entry takes the icon down from inside its menu's
    // signal. The menu is declared first so that it outlives the icon that shows it.
    LaterDeleted<QMenu> m_menu;
    LaterDeleted<QSystemTrayIcon> m_icon;
};

} // namespace gp
