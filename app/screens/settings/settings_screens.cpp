/*
 * Opens three of the settings page's dialogs on the navigator that the app's providers hold. Each
 * function reads the routes once, gives up when they carry no navigator, and hands the dialog its
 * settings notifier and any callbacks it takes. The port and accent dialogs are awaited for their
 * answer, while the language dialog is started and left to itself. The container must outlive the
 * dialogs, because pointers and callbacks given to them reach back into it.
 */
#include "screens/settings/settings_screens.h"

#include "foundation/i18n/locale_settings.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/tray/tray.h"
#include "screens/dialogs/dialogs.h"
#include "screens/navigation/screen_routes.h"
#include "screens/settings/accent_color_dialog.h"
#include "screens/settings/language_dialog.h"
#include "screens/settings/network_settings_dialog.h"

#include <QClipboard>
#include <QGuiApplication>

namespace gp {

QCoro::Task<std::optional<int>> openNetworkSettingsDialog(ProviderContainer& c) {
    const ScreenRoutes routes = c.read<ScreenRoutesProvider>();
    if (!routes.navigator)
        co_return std::nullopt;
    auto shown =
        showNetworkSettingsDialog(*routes.navigator, c.read<SettingsProvider>(), routes.notices);
    co_return co_await std::move(shown);
}

void openLanguageDialog(ProviderContainer& c) {
    const ScreenRoutes routes = c.read<ScreenRoutesProvider>();
    if (!routes.navigator)
        return;
    LanguageViewModel::Dependencies deps;
    deps.locales = &localeSettings();
    deps.settings = &c.read<SettingsProvider>();
    deps.initTray = [] { appTray().initTray(); };
    // The navigator is tested again here, since this runs when the dialog wants a save path, after
    // the outer function has returned.
    deps.saveDialog = [navigator =
                           routes.navigator](QString name) -> QCoro::Task<std::optional<QString>> {
        if (!navigator)
            co_return std::nullopt;
        auto chosen = showSaveDialog(*navigator, std::move(name));
        co_return co_await std::move(chosen);
    };
    deps.showError = [notices = routes.notices](QString message) {
        if (notices)
            showErrorSnackBar(*notices, message);
    };
    showLanguageDialog(*routes.navigator, std::move(deps));
}

QCoro::Task<std::optional<bool>> openAccentColorDialog(ProviderContainer& c) {
    const ScreenRoutes routes = c.read<ScreenRoutesProvider>();
    if (!routes.navigator)
        co_return std::nullopt;
    AccentColorViewModel::Dependencies deps;
    deps.settings = &c.read<SettingsProvider>();
    // Reads the provider at each call instead of keeping a colour from the opening, so the answer
    // is the one current at that moment.
    deps.dynamicPrimary = [&c]() -> std::optional<QColor> {
        const std::optional<DynamicColors>& dynamic = c.read<DynamicColorsProvider>();
        if (!dynamic)
            return std::nullopt;
        return dynamic->scheme.primary;
    };
    deps.timers = systemTimerFactory();
    deps.clipboardText = [] { return QGuiApplication::clipboard()->text(); };
    deps.setClipboard = [](QString text) { QGuiApplication::clipboard()->setText(text); };
    auto shown = showAccentColorDialog(*routes.navigator, std::move(deps));
    co_return co_await std::move(shown);
}

} // namespace gp
