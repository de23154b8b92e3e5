#pragma once
// Starting the app at login. The system owns the state (on macOS the host's login item); the
// "autostart" setting is the wanted state, and this brings the system in line with it.

#include "foundation/host/host_channel.h"

#include <QCoro/QCoroTask>

namespace gp {

// Switches start at login on or off. On macOS it asks the host's launchAtLoginIsEnabled (no
// answer counts as off) and, only when that differs from `enable`, sends launchAtLoginEnable;
// since the host answers that with nothing, it asks again and succeeds only when the system
// now reports the wanted state. Any failure is logged as "Could not init auto start" under
// "AutoStartHelper" and answers false. Other platforms answer false. Never raises.
QCoro::Task<bool> setAutostartEnabled(HostChannel host, bool enable);

} // namespace gp
