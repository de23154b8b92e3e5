/*
 * Connects the process-wide tray, exit steps and brightness source to the window, the container
 * and the settings. The exit announcement looks up the container when it runs, so the shell can be
 * connected before one exists. Following the desktop's brightness, in contrast, needs the window
 * in the app's context and a container at the time of the call, and does nothing without that
 * window.
 */
#include "composition/shell_startup.h"

#include "composition/app_context.h"
#include "discovery/multicast/multicast_service.h"
#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/theme/platform_brightness.h"
#include "foundation/tray/tray.h"
#include "foundation/window/exit_app.h"
#include "foundation/window/window_brightness.h"

#include <utility>

namespace gp {

QCoro::Task<> announceExitOfAppContext() {
    const std::shared_ptr<ProviderContainer> container = appContext().container;
    if (!container)
        co_return;
    // Held here: the container may let go of the service while the announcement runs.
    auto multicast = container->readShared<MulticastProvider>();
    co_await multicast->sendExitAnnouncement();
}

void initTrayAtStart() {
    try {
        appTray().initTray();
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("Init"))
            .warning(QStringLiteral("Initializing tray failed: ") + errorText(e));
    }
}

void followLocaleInTray() {
    static bool following = false;
    // The first call sets the flag and goes on; later ones stop here, so a change never rebuilds
    // the tray twice through a second connection.
    if (std::exchange(following, true))
        return;
    LocaleSettings& locales = localeSettings();
    // Only a change of the texts the tray shows rebuilds it: other locales load meanwhile.
    auto shown = std::make_shared<std::shared_ptr<const Translations>>(currentTranslations());
    // Texts are compared by pointer, not content. The extra shared pointer gives the lambda a slot
    // it can overwrite: after a switch from A to B the slot holds B, and a further signal with B
    // still current returns early.
    QObject::connect(&locales, &LocaleSettings::translationsChanged, &locales, [shown] {
        std::shared_ptr<const Translations> texts = currentTranslations();
        if (texts == *shown)
            return;
        *shown = std::move(texts);
        appTray().initTray();
    });
}

void connectShell(std::shared_ptr<MainWindow> window, engine::Messenger* messenger) {
    // The window is copied here and moved into the exit steps below; moving it first would leave
    // the tray with a null window.
    appTray().setActions(TrayActions{window, HostChannel(messenger), [] { return exitApp(); }});
    ExitSteps steps;
    steps.window = std::move(window);
    steps.removeTray = [] { appTray().destroy(); };
    steps.announceExit = announceExitOfAppContext;
    appExit().setSteps(std::move(steps));
}

void applyStartBrightness(MainWindow& window, ThemeMode themeMode) {
    switch (themeMode) {
    case ThemeMode::dark:
        applyBrightness(window, Brightness::dark);
        break;
    case ThemeMode::light:
        applyBrightness(window, Brightness::light);
        break;
    case ThemeMode::system:
        // Read once; later desktop changes arrive through the connection made in
        // followPlatformBrightness.
        applyBrightness(window, platformBrightness().brightness());
        break;
    }
}

void followPlatformBrightness(std::shared_ptr<ProviderContainer> container) {
    const std::shared_ptr<MainWindow> window = appContext().mainWindow;
    if (!window)
        return;
    std::weak_ptr<ProviderContainer> weak = container;
    PlatformBrightness& platform = platformBrightness();
    // The settings notifier is the context object, so the connection ends when it is destroyed.
    // The lambda keeps the window alive but holds the container weakly, so the connection does not
    // prolong the container's life.
    QObject::connect(&platform, &PlatformBrightness::brightnessChanged,
                     &container->read<SettingsProvider>(), [window, weak, &platform] {
                         // The theme mode is read at each signal, so a mode chosen after
                         // connecting counts from the next desktop change.
                         if (auto held = weak.lock())
                             onPlatformBrightnessChanged(
                                 *window, held->read<SettingsProvider>().state().themeMode,
                                 platform);
                     });
}

} // namespace gp
