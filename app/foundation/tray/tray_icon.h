#pragma once
// The icon in the desktop's tray, as an interface: the tray's logic is written against it and
// tests hand in a fake. The real one is QtTrayIcon.

#include <QList>
#include <QString>

#include <functional>

namespace gp {

struct TrayMenuItem {
    // The entry's name; a click reports it.
    QString key;
    QString label;
};

// Everything one icon shows.
struct TrayIconSpec {
    QString iconPath;
    // A glyph that the tray may draw in its own colour (a template image).
    bool isMask = false;
    QList<TrayMenuItem> menu;
    QString toolTip;
};

class TrayIcon {
public:
    // What the icon reports; left and right mean the button pressed on the icon.
    struct Events {
        std::function<void()> leftClick;
        std::function<void()> rightClick;
        std::function<void(const QString& key)> menuItemClick;
    };

    virtual ~TrayIcon() = default;
    // Whether a tray host docks icons now.
    virtual bool isHostAvailable() const = 0;
    // Puts up the icon, replacing one that is up. It docks also when a tray host appears later.
    virtual void show(const TrayIconSpec& spec) = 0;
    // Takes the icon down; nothing when none is up.
    virtual void remove() = 0;
    virtual void setEvents(Events events) = 0;
};

} // namespace gp
