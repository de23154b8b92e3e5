#pragma once
// The capture round trip between two whole instances: a requester asks a desktop instance on an
// X display of its own for a screenshot and waits until the file is in its gallery; beside it
// the screenshot tool alone and ImageMagick's import, at 1920x1080 and 3840x2160.

#include "instance.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace bench {

// The figures as printable lines, or lines saying why they were not measured. `requester` is
// the requester program, running already with a paired record of the desktop, and asks through
// its input line; `desktop` is started here on an Xvfb display of each size and stopped again.
// `lastLoopbackSession`: when the last session from 127.0.0.1 reached the requester before.
QCoro::Task<QString>
measureCaptureLatency(Instance& requester, Instance& desktop, InstanceIdentity desktopIdentity,
                      std::chrono::steady_clock::time_point lastLoopbackSession);

} // namespace bench
