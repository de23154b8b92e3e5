#pragma once
// The window's title bar follows the theme the root view shows.

namespace gp {

class MainWindow;
class RootViewModel;

// The window's brightness set to that of the colours the root view's theme selects (the
// theme mode, and the desktop's brightness under "system"). Its failure goes to the caller.
void syncSystemBrightness(const RootViewModel& root, MainWindow& window);

} // namespace gp
