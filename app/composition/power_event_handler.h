#pragma once
// The reactions to the host's power events: "sleep" sends the exit announcement, "woke_up"
// refreshes the network state, restarts discovery and runs a quick scan, "terminate_app" sends
// the announcement (waiting at most 400 ms for it) and ends the process with code 0.

#include "foundation/providers/provider_container.h"
#include "foundation/timing/one_shot_timer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace gp {

struct PowerEventActions {
    static constexpr std::chrono::milliseconds kAnnouncementBound{400};

    std::function<QCoro::Task<>()> sendExitAnnouncement;
    std::function<QCoro::Task<>()> refreshNetworkState;
    std::function<QCoro::Task<>()> restartDiscovery;
    std::function<QCoro::Task<>()> quickScan;
    // Ends the process with the code, at once.
    std::function<void(int code)> endProcess;
    TimerFactory timers = systemTimerFactory();
};

// One event, each step awaited; other names do nothing.
QCoro::Task<> handlePowerEvent(QString event, PowerEventActions actions);

// The actions over the app's own services.
PowerEventActions powerEventActions(std::shared_ptr<ProviderContainer> container);

// Follows the host's power events with handlePowerEvent, each event a detached task that logs
// its failure. A new subscription replaces the one before it.
void subscribePowerEvents(std::shared_ptr<ProviderContainer> container);

} // namespace gp
