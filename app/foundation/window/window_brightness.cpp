/*
 * Passes the theme's or the desktop's brightness on to the main window's title bar. A change on
 * the desktop enters through onPlatformBrightnessChanged, which drops it unless it applies, and
 * goes on to applyPlatformBrightness, which sets it.
 */
#include "foundation/window/window_brightness.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "foundation/theme/platform_brightness.h"
#include "foundation/utils/platform.h"

namespace gp {

void applyBrightness(MainWindow& window, Brightness brightness) {
    // Phones would style their system bars here; a desktop has its window's title bar.
    if (isDesktop())
        window.setBrightness(brightness);
}

void applyPlatformBrightness(MainWindow& window, const PlatformBrightness& platform) {
    try {
        // The query lies inside the try as well, so its failure is logged like that of the window.
        window.setBrightness(platform.brightness());
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("WindowWatcher"))
            .warning(QStringLiteral("Failed to update window brightness"), errorText(e));
    }
}

void onPlatformBrightnessChanged(MainWindow& window, ThemeMode themeMode,
                                 const PlatformBrightness& platform) {
    if (isDesktop() && themeMode == ThemeMode::system)
        applyPlatformBrightness(window, platform);
}

} // namespace gp
