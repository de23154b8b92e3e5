#include "foundation/tray/qt_tray_icon.h"

#include "foundation/logging/logger.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>

#include <exception>

namespace gp {

namespace {
// Runs an event handler from a Qt slot: no exception may leave it.
void guarded(const std::function<void()>& handler) {
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("TrayHelper"))
            .warning(QStringLiteral("Tray event failed"), QString::fromUtf8(e.what()));
    }
}
} // namespace

QtTrayIcon::QtTrayIcon() = default;

QtTrayIcon::~QtTrayIcon() {
    remove();
}

bool QtTrayIcon::isHostAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::show(const TrayIconSpec& spec) {
    remove();
    // Without a tray host now, only an X display can get one later (a panel that starts after
    // the app): elsewhere (offscreen) no icon could ever dock, and Qt's X11 fallback would only
    // complain of the missing display.
    if (!isHostAvailable() && QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QIcon icon(spec.iconPath);
    icon.setIsMask(spec.isMask);
    LaterDeleted<QMenu> menu(new QMenu);
    for (const TrayMenuItem& item : spec.menu) {
        QAction* action = menu->addAction(item.label);
        action->setObjectName(item.key);
        QObject::connect(action, &QAction::triggered, action, [this, key = item.key] {
            guarded([this, &key] {
                if (m_events.menuItemClick)
                    m_events.menuItemClick(key);
            });
        });
    }
    LaterDeleted<QSystemTrayIcon> trayIcon(new QSystemTrayIcon(icon));
    // Qt pops the context menu up itself on a right press; the handler only hears of it.
    trayIcon->setContextMenu(menu.get());
    trayIcon->setToolTip(spec.toolTip);
    QObject::connect(trayIcon.get(), &QSystemTrayIcon::activated, trayIcon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A second press soon after the first arrives as a double click:
                         // it is a left press all the same.
                         if (reason == QSystemTrayIcon::Trigger ||
                             reason == QSystemTrayIcon::DoubleClick)
                             guarded(m_events.leftClick);
                         else if (reason == QSystemTrayIcon::Context)
                             guarded(m_events.rightClick);
                     });
    trayIcon->show();
    m_menu = std::move(menu);
    m_icon = std::move(trayIcon);
}

void QtTrayIcon::remove() {
    if (m_icon)
        m_icon->hide();
    m_icon.reset();
    m_menu.reset();
}

void QtTrayIcon::setEvents(Events events) {
    m_events = std::move(events);
}

} // namespace gp
