#pragma once
// The window's title bar follows the theme the root view shows.

#include <memory>

namespace gp {

class MainWindow;
class RootViewModel;

// The window's brightness set to that of the colours the root view's theme selects (the
// theme mode, and the desktop's brightness under "system"). Its failure goes to the caller.
void syncSystemBrightness(const RootViewModel& root, MainWindow& window);

// From now on, for as long as `root` lives: the window's brightness follows every change of
// the brightness the theme selects, wherever the theme mode was changed, and is set once now.
// A failure is logged.
void followThemeBrightness(RootViewModel& root, std::shared_ptr<MainWindow> window);

} // namespace gp
