#pragma once
// The system's dynamic colours, asked for once at start-up.

#include "foundation/providers/core_providers.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace gp {

// The system's palette or accent colour as dynamic colours; none when the system offers
// neither. Never fails.
QCoro::Task<std::optional<DynamicColors>> loadDynamicColors();

} // namespace gp
