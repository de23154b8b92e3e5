#pragma once
// The in-app network log: the first 300 lines since the last clear, each also logged.

#include "foundation/models/device.h"
#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"

namespace gp {

class NetworkLogNotifier : public StateNotifier<QList<LogEntry>> {
public:
    static constexpr int kMaxEntries = 300;

    using StateNotifier::StateNotifier;

    // Logs the line at INFO under "Network" and appends it while the list has room.
    void addNetworkLogLine(const QString& line);
    void clear();
};

struct NetworkLogProvider {
    using Value = NetworkLogNotifier;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<NetworkLogNotifier>();
    }
};

} // namespace gp
