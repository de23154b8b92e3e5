#include "foundation/dynamic_colors.h"

#include "foundation/logging/logger.h"

namespace gp {

QCoro::Task<std::optional<DynamicColors>> loadDynamicColors() {
    // This desktop offers neither a core palette nor an accent colour to the app. The lines go
    // through the logger (FINE), so the console keeps only well-formed records.
    const auto& log = Logger::get(QStringLiteral("Init"));
    log.fine(QStringLiteral("Failed to obtain core palette"));
    log.fine(QStringLiteral("Failed to obtain accent color"));
    co_return std::nullopt;
}

} // namespace gp
