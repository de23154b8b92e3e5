#pragma once
// The start that cannot go on says why on screen: a console line alone reaches no one who
// started the app from a menu or at login.

#include <QString>

namespace gp {

// Shows a plain message box with `reason` (which names the file and the cause) and returns once
// the user closed it. Where no window can be shown to anyone (the offscreen and minimal
// platforms) it returns at once: the console line is all there is.
void showStartFailure(const QString& reason);

} // namespace gp
