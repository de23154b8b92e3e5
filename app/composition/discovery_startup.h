#pragma once
// Discovery's part of the home start and of the exit: the network state before the server,
// a discovery restart on every new network state, the first smart scan once the server runs,
// and the exit announcement before the process ends.

#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace gp {

// How long the exit waits for its announcement.
inline constexpr std::chrono::milliseconds kExitAnnouncementBound{400};

// Follows the network state (each new one restarts discovery), refreshes it, starts the server
// for the home page and runs the first smart scan. Never raises.
QCoro::Task<> runHomeStartup(std::shared_ptr<ProviderContainer> container);

// Sends the exit announcement, for at most 400 ms, then ends the process with code 0.
void exitWithAnnouncement(std::shared_ptr<ProviderContainer> container);

} // namespace gp
