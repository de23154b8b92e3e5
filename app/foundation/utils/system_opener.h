#pragma once
// Opening a file with the desktop's default application.

#include <QCoro/QCoroTask>
#include <QString>

namespace gp {

// The desktop's opener. It stands in for the macOS "open" program.
inline constexpr const char* kSystemOpener = "xdg-open";

// Runs the opener with the path as its only argument, directly (no shell reads the path), and
// yields the opener's exit status. Fails when the opener cannot be started or crashes.
QCoro::Task<int> openWithSystem(QString path);

} // namespace gp
