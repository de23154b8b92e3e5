#pragma once
// The idle whole instance beside a bare Qt Quick Controls Material window, offscreen and under
// an Xvfb display of its own: peak resident memory after a few idle seconds, when the largest
// sample of the resident size came (sampled every 5 ms from the start) and the resident size at
// the end, and the time to the instance's listening server beside the bare window's time to its
// first frame. The goal's figure is the home page's; the first run, with the welcome pages over
// the home, is printed beside it.

#include <QStringList>

#include <QCoro/QCoroTask>

namespace bench {

// Printable lines, the last one the goal's; `root` holds the instance's home.
QCoro::Task<QStringList> measureIdleMemory(QString root, int port);

} // namespace bench
