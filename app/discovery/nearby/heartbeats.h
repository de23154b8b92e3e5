#pragma once
// The heartbeat rounds that keep the nearby list honest between scans: every tick probes a small
// batch of listed devices, lists again those that answer and removes those that failed often
// enough. Devices heard through mDNS or UDP lately are probed less often and get one more chance.

#include "discovery/nearby/nearby_services.h"
#include "foundation/timing/clock.h"

#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <functional>

namespace gp {

class Heartbeats final : public HeartbeatTick {
public:
    static constexpr std::chrono::seconds kFollowUpDelay{2};
    static constexpr std::chrono::seconds kAnnouncedInterval{180};
    // A device that announces itself stays listed by its announcements; the heartbeat only
    // checks that it answers. So a list of announced devices is asked at most this many per
    // kAnnouncedInterval: in a large office each instance then spends the same on heartbeats
    // whatever the size, instead of asking every announced device every 180 s. A device that
    // stops announcing is asked on the short interval once its presence is 300 s old.
    static constexpr int kAnnouncedPerInterval = 48;
    static constexpr std::chrono::seconds kUnannouncedInterval{30};
    // Every listed device is asked at least once within this time; half the time after which
    // a silent device is pruned, so one lost round does not cost it its place.
    static constexpr std::chrono::seconds kCoverage{300};

    struct Hooks {
        // Whether the server runs; no round probes peers while it is stopped.
        std::function<bool()> serverRunning;
        // Whether a refresh of the list runs; rounds stay out of its way.
        std::function<bool(const NearbyDevicesNotifier&)> refreshInFlight =
            [](const NearbyDevicesNotifier&) { return false; };
    };

    explicit Heartbeats(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // Starts a round unless one runs; either way the follow-up tick is scheduled when due.
    void runHeartbeatTick(NearbyDevicesNotifier& notifier) override;

    // How many devices one round probes: 8 on desktops, 4 elsewhere.
    static int parallelism();
    // How many devices one round asks: parallelism(), or more on a list so long that rounds of
    // that size would not reach every device within kCoverage.
    static std::size_t batchSize(qsizetype listed);
    // `announcedListed`: how many listed devices are heard through mDNS or UDP lately; beyond
    // kAnnouncedPerInterval their interval grows with their number.
    static bool isHeartbeatDue(const NearbyDevicesNotifier& notifier, const Device& device,
                               Clock::TimePoint now, qsizetype announcedListed = 0);
    static std::chrono::milliseconds announcedInterval(qsizetype announcedListed);
    // Starts the 2 s follow-up tick while a listed device outside a session is a suspect.
    static void scheduleFollowUp(NearbyDevicesNotifier& notifier);

private:
    Hooks m_hooks;
};

} // namespace gp
