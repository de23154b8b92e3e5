#include "foundation/tray/tray.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/models/json_mapping.h"
#include "foundation/tray/qt_tray_icon.h"
#include "texts/translations.h"

namespace gp {

namespace {

const Logger& log() {
    return Logger::get(QStringLiteral("TrayHelper"));
}

// The coroutines hold the window themselves: the actions may be replaced meanwhile.
QCoro::Task<> showWindow(std::shared_ptr<MainWindow> window) {
    co_await showAppWindow(*window);
}

QCoro::Task<> toggleWindow(TrayActions actions) {
    const bool inFront = co_await isAppWindowInFront(actions.window, actions.host);
    if (inFront)
        co_await hideWindowFromTaskbar(*actions.window);
    else
        co_await showAppWindow(*actions.window);
}

} // namespace

Tray::Tray(std::unique_ptr<TrayIcon> icon) : m_icon(std::move(icon)) {
    m_icon->setEvents({[this] { onTrayIconClick(); }, [this] { onTrayIconRightClick(); },
                       [this](const QString& key) { onTrayMenuItemClick(key); }});
}

void Tray::initTray() {
    try {
        destroy();
        const auto texts = currentTranslations();
        TrayIconSpec spec;
        spec.iconPath = QString::fromLatin1(kTrayIconPath);
        spec.isMask = true;
        spec.menu = {{enumName(TrayEntry::open), texts->tray().showApp()},
                     {enumName(TrayEntry::close), texts->tray().quit()}};
        spec.toolTip = QString::fromLatin1(kTrayToolTip);
        m_icon->show(spec);
        if (!m_icon->isHostAvailable())
            throw AppError(QStringLiteral("No system tray is available"));
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("Failed to init tray"), errorText(e));
    }
}

void Tray::destroy() {
    m_icon->remove();
}

void Tray::setActions(TrayActions actions) {
    m_actions = std::move(actions);
}

void Tray::onTrayMenuItemClick(const QString& key) {
    if (!m_actions)
        return;
    // The entry whose name is the item's key; any other key does nothing.
    const std::optional<TrayEntry> entry = enumFromName<TrayEntry>(key);
    if (entry == TrayEntry::open && m_actions->window)
        runDetached(showWindow(m_actions->window), QStringLiteral("Failed to show window"),
                    QStringLiteral("TrayHelper"));
    else if (entry == TrayEntry::close && m_actions->exitApp)
        runDetached(m_actions->exitApp(), QStringLiteral("Exit failed"),
                    QStringLiteral("TrayHelper"));
}

void Tray::onTrayIconClick() {
    if (!m_actions || !m_actions->window)
        return;
    runDetached(toggleWindow(*m_actions), QStringLiteral("Failed to toggle window"),
                QStringLiteral("TrayHelper"));
}

// Qt pops up the context menu itself on the right press: popping it up here as well would
// open it twice.
void Tray::onTrayIconRightClick() {}

QCoro::Task<bool> isAppWindowInFront(std::shared_ptr<MainWindow> window, HostChannel host) {
    if (!window->isVisible() || window->isMinimized())
        co_return false;
    const MethodResult answer =
        co_await host.invoke(QStringLiteral("isAppWindowOnTop"), QVariant());
    if (answer.isSuccess())
        co_return answer.value.typeId() == QMetaType::Bool&& answer.value.toBool();
    co_return window->isFocused();
}

Tray& appTray() {
    // Never destroyed: the exit takes the icon down while the application object still exists,
    // and nothing of the toolkit may be left for the static destructors.
    static Tray* tray = new Tray(std::make_unique<QtTrayIcon>());
    return *tray;
}

} // namespace gp
