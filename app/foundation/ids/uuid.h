#pragma once
// The ids this device makes, written as 32 lower-case hexadecimal digits without dashes.

#include <QString>

namespace gp {

// A time-based (version 1) UUID: pairing ids. Successive ids of one process carry strictly
// increasing times, so two are never equal even within the clock's resolution.
QString newTimeBasedId();

// A random (version 4) UUID: capture, file, session and gallery item ids.
QString newRandomId();

} // namespace gp
