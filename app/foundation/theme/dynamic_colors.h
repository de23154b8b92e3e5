#pragma once
// The system's dynamic colours, read once at start.

#include "foundation/providers/core_providers.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>

#include <optional>

namespace gp {

// The desktop's accent colour turned into a light scheme, or none. No desktop here offers a
// full core palette, so the accent colour is the only source. Never fails: a portal that does
// not answer gives none.
QCoro::Task<std::optional<DynamicColors>> loadDynamicColors(QDBusConnection bus);
// On the session bus. (No default argument: g++ 12 destroys those of awaited calls twice.)
QCoro::Task<std::optional<DynamicColors>> loadDynamicColors();

} // namespace gp
