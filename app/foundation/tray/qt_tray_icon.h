#pragma once
// The tray icon over QSystemTrayIcon and a QMenu: the StatusNotifierItem protocol where the
// session bus has a watcher with a host, else the XEmbed system tray of X11.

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
    // The menu outlives its icon's teardown: Qt may still hold it while the icon goes.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace gp
