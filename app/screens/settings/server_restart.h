#pragma once
// Applying a new device name or port: the server restarts under them, the settings take what
// the server applied, and discovery starts over, since every peer knew this machine by the old
// name and port. Restarts run one at a time: one that comes while another runs waits for it.

#include "peer_link/server/server_state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace gp {

// The restart in progress: the process's settings pages share one.
class RestartTurns;

struct ServerRestart {
    std::shared_ptr<RestartTurns> turns;
    std::function<QString()> deviceName; // the setting
    std::function<int()> port;           // the setting
    std::function<QCoro::Task<>(QString)> setDeviceName;
    std::function<QCoro::Task<>(int)> setPort;
    // Stops the server and starts it under that name and port; raises when the start fails.
    std::function<QCoro::Task<std::optional<ServerState>>(QString, int)> restartServer;
    std::function<void()> clearNearbyDevices;
    std::function<QCoro::Task<>()> restartMulticast;
    // The settings-change scan; started, not awaited (its failure is logged).
    std::function<void()> startScan;
};

std::shared_ptr<RestartTurns> makeRestartTurns();

// The alias and port default to the settings as they are once this restart's turn has come
// (after any earlier one stored its own). Answers the failure's text of the server or the
// discovery restart, none on success; the scan is started only after a success.
QCoro::Task<std::optional<QString>> restartServerAndDiscovery(ServerRestart restart,
                                                              std::optional<QString> alias,
                                                              std::optional<int> port);

} // namespace gp
