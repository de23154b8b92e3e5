#include "screens/settings/server_restart.h"

#include "foundation/app_error.h"
#include "foundation/async/shared_completion.h"

#include <utility>

namespace gp {

class RestartTurns {
public:
    // The end of the latest restart; the next one waits for it.
    SharedCompletion<> last;

    RestartTurns() { last.complete(); }
};

std::shared_ptr<RestartTurns> makeRestartTurns() {
    return std::make_shared<RestartTurns>();
}

namespace {
// Ends the turn however the restart leaves.
struct TurnEnd {
    SharedCompletion<> done;
    ~TurnEnd() { done.complete(); }
};
} // namespace

QCoro::Task<std::optional<QString>> restartServerAndDiscovery(ServerRestart restart,
                                                              std::optional<QString> alias,
                                                              std::optional<int> port) {
    SharedCompletion<> mine;
    const SharedCompletion<> before = std::exchange(restart.turns->last, mine);
    TurnEnd end{mine};
    // The earlier restart completes, never fails; its outcome is its own caller's.
    co_await before.wait();

    std::optional<QString> failure;
    try {
        const QString name = alias.value_or(restart.deviceName());
        const int onPort = port.value_or(restart.port());
        // Each task is made apart from its await: this compiler mishandles temporaries there.
        auto restarted = restart.restartServer(name, onPort);
        const std::optional<ServerState> server = co_await std::move(restarted);
        if (server) {
            // What the server applied: an empty alias became the computer's name, an invalid
            // port the default one.
            auto named = restart.setDeviceName(server->alias);
            co_await std::move(named);
            auto stored = restart.setPort(server->port);
            co_await std::move(stored);
        }
        restart.clearNearbyDevices();
        auto multicast = restart.restartMulticast();
        co_await std::move(multicast);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure)
        co_return failure;
    restart.startScan();
    co_return std::nullopt;
}

} // namespace gp
