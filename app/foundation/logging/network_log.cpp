/*
 * Hands lines to the logger and keeps the earliest ones in observable state.
 */
#include "foundation/logging/network_log.h"

#include "foundation/logging/logger.h"

namespace gp {

void NetworkLogNotifier::addNetworkLogLine(const QString& line) {
    Logger::get(QStringLiteral("Network")).info(line);
    QList<LogEntry> next = state();
    // Logging came first, so a line refused by the full list still reaches the logger.
    if (next.size() >= kMaxEntries)
        return;
    next.append(LogEntry{DateTime::now(), line});
    setState(std::move(next));
}

void NetworkLogNotifier::clear() {
    setState({});
}

} // namespace gp
