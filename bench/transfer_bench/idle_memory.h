#pragma once
// The idle whole instance beside a bare Qt Quick Controls Material window, offscreen and under
// an Xvfb display of its own: peak resident memory after a few idle seconds, and the time to
// the instance's listening server beside the bare window's time to its first frame.

#include <QStringList>

#include <QCoro/QCoroTask>

namespace bench {

// Printable lines, the last one the goal's; `root` holds the instance's home.
QCoro::Task<QStringList> measureIdleMemory(QString root, int port);

} // namespace bench
