#pragma once
// Renaming this machine from the devices tab: the new name is stored, the server restarts
// under it, and discovery starts over, since every peer knew this machine by the old name.

#include "peer_link/server/server_state.h"
#include "screens/devices/device_dialogs.h"

#include <functional>
#include <memory>

namespace gp {

struct RenameDevice {
    std::shared_ptr<DeviceDialogs> dialogs;
    std::function<QString()> deviceName; // the setting
    std::function<int()> port;           // the setting
    std::function<QCoro::Task<>(QString)> setDeviceName;
    std::function<QCoro::Task<>(int)> setPort;
    // Stops the server and starts it under that name and port; raises when the start fails.
    std::function<QCoro::Task<std::optional<ServerState>>(QString, int)> restartServer;
    std::function<void()> clearNearbyDevices;
    // The settings-change scan; started, not awaited.
    std::function<void()> startScan;
};

// Asks for the name; an empty or unchanged answer changes nothing. Runs to its end whether or
// not the tab is still there; a failed restart is shown as an error and keeps the stored port.
QCoro::Task<> renameThisDevice(RenameDevice rename);

} // namespace gp
