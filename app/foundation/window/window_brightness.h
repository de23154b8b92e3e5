#pragma once
// The window's title bar in the theme's brightness, and in the desktop's while the theme mode
// is "system".

#include "foundation/models/enums.h"
#include "foundation/theme/color_scheme.h"
#include "foundation/window/main_window.h"

namespace gp {

class PlatformBrightness;

// On a desktop, the window's brightness. Its failure goes to the caller.
void applyBrightness(MainWindow& window, Brightness brightness);

// The window's brightness set to the desktop's; a failure is logged as "Failed to update
// window brightness" under "WindowWatcher". Never raises.
void applyPlatformBrightness(MainWindow& window, const PlatformBrightness& platform);

// The desktop's brightness changed: followed only on a desktop and while the theme mode is
// "system".
void onPlatformBrightnessChanged(MainWindow& window, ThemeMode themeMode,
                                 const PlatformBrightness& platform);

} // namespace gp
