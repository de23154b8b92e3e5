#pragma once
// The desktop shell at start-up: the tray, what its clicks and the exit reach, the window's
// title-bar brightness, and following the desktop's brightness.

#include "foundation/models/enums.h"
#include "foundation/providers/provider_container.h"
#include "foundation/window/main_window.h"
#include "glanceport/engine/messenger.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace gp {

// The process's tray icon; an error that escapes it is logged under "Init" as "Initializing
// tray failed: " with the error's text. Never raises.
void initTrayAtStart();

// From now on the tray menu is rebuilt in the new language after every change of the app's
// language, wherever it was made.
void followLocaleInTray();

// Gives the tray its clicks' targets and the exit its steps: `window` (none off a desktop),
// the host's answers through `messenger`, the tray's removal and the exit announcement of the
// container in the app's context (none before the container exists: no server or discovery
// ran then, so there is nothing to announce).
void connectShell(std::shared_ptr<MainWindow> window, engine::Messenger* messenger);

// The exit announcement of the container in the app's context; returns at once while there is
// no container yet.
QCoro::Task<> announceExitOfAppContext();

// The window's brightness at start: dark or light as the theme mode says, the desktop's under
// "system". Its failure goes to the caller.
void applyStartBrightness(MainWindow& window, ThemeMode themeMode);

// While the theme mode is "system", the window's brightness follows the desktop's changes.
void followPlatformBrightness(std::shared_ptr<ProviderContainer> container);

} // namespace gp
