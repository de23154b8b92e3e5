#pragma once
// Owns the nearby-devices state and the bookkeeping that decides when a device went stale:
// when each address last answered, when each fingerprint was last heard, failed checks.

#include "discovery/nearby/nearby_devices_state.h"
#include "discovery/nearby/nearby_services.h"
#include "foundation/async/shared_completion.h"
#include "foundation/async/task_pool.h"
#include "foundation/logging/network_log.h"
#include "foundation/providers/notifier.h"
#include "foundation/timing/clock.h"
#include "foundation/timing/jitter.h"
#include "foundation/timing/one_shot_timer.h"
#include "peer_link/nearby/nearby_devices_access.h"

#include <QHash>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace gp {

enum class PresenceSource { mdns, udp };

// How a refresh asks the listed devices: all at once (a scan the user or a screen started), or
// spread over a while (the refresh after a network change, which reaches every instance of an
// office in the same second).
enum class RefreshPace { atOnce, spread };

// The address that was probed and the device that answered there, if any.
struct ProbeOutcome {
    QString ip;
    std::optional<Device> found;
};

struct HeartbeatRecord {
    using Time = Clock::TimePoint;
    Time lastSeen{};
    std::optional<Time> lastMdnsSeen;
    std::optional<Time> lastUdpSeen;
    std::optional<Time> lastCheck;
    int failedChecks = 0;
    // Which registration last reset the record; the notifier numbers them from 1, so a probe
    // can tell whether the device answered another way while it waited.
    quint64 registration = 0;

    bool operator==(const HeartbeatRecord&) const = default;
    // The later of the two presence times; none when neither exists.
    std::optional<Time> latestPresence() const;
    // Heard through mDNS or UDP at most 300 s before now.
    bool recentlyAnnounced(Time now) const;
};

class NearbyDevicesNotifier : public StateNotifier<NearbyDevicesState>,
                              public NearbyDevicesAccess,
                              public DeviceRecheck {
public:
    static constexpr std::chrono::seconds kHeartbeatInterval{15};
    // Each tick comes up to this much later than the interval, so that instances started
    // together do not probe each other in waves.
    static constexpr std::chrono::seconds kHeartbeatJitter{3};
    static constexpr std::chrono::seconds kPresenceWindow{300};
    static constexpr std::chrono::seconds kStaleAfter{600};
    static constexpr std::chrono::seconds kRecordCleanupInterval{30};

    struct Dependencies {
        std::shared_ptr<const Clock> clock = systemClock();
        TimerFactory timers = systemTimerFactory();
        // Spreads the heartbeat ticks; none: every 15 s exactly.
        Jitter jitter = noJitter();
        std::shared_ptr<DeviceInfoProbe> probe;
        std::shared_ptr<FavoriteAddressUpdater> favorites;
        // None: the tick does nothing.
        std::shared_ptr<HeartbeatTick> heartbeat;
        std::shared_ptr<NearbyAnnouncer> announcer = std::make_shared<NoAnnouncer>();
        std::shared_ptr<ActiveSessionSource> sessions = std::make_shared<NoActiveSessions>();
        // None: hellos answer nothing.
        std::shared_ptr<HelloSender> hello;
        NetworkLogNotifier* networkLog = nullptr;
    };

    // Starts the 15 s heartbeat tick.
    explicit NearbyDevicesNotifier(Dependencies dependencies);
    ~NearbyDevicesNotifier() override;

    bool isDiscoverable() const override { return state().discoverable; }
    std::optional<Device> deviceAt(const QString& ip) const override;

    // Lists the device at its address (moving it when its fingerprint was listed elsewhere) and
    // resets its liveness record. Callers test discoverability.
    void registerNearbyDevice(const Device& device) override;
    // Removes the device at ip unless a given fingerprint is another device's.
    bool removeDeviceOnExit(const QString& ip, std::optional<QString> fingerprint = std::nullopt);
    std::optional<Device> findByFingerprint(const std::optional<QString>& fingerprint) const;
    void markPresence(const QString& fingerprint, PresenceSource source);
    void cleanupHeartbeatRecords(Clock::TimePoint now);
    void pruneStaleDevices();
    void setScanningNow(bool value);
    void announceNearby(bool force = false, bool burst = true);
    // Probes ip:port (refusing any other certificate when a fingerprint is expected) and brings
    // a stored record of the device up to date; does not list it.
    QCoro::Task<std::optional<Device>>
    requestDevice(QString ip, int port, std::optional<QString> expectedFingerprint) override;
    // Whether the device still answers at its address: lists it again when it does, removes it
    // when it does not.
    QCoro::Task<bool> recheckDevice(Device device) override;
    // Asks ip:port for the device of that fingerprint; none when it does not answer as that
    // device or discovery was switched off meanwhile. Does not list or remove anything.
    QCoro::Task<ProbeOutcome> probeDevice(QString ip, int port, QString fingerprint);
    void markMdnsLost(const QString& fingerprint, const QString& ip, int port);
    void clearNearbyDevices();
    // Stops the timers; the notifier is inert afterwards.
    void dispose();

    // Bookkeeping that the heartbeat and scan rules read.
    std::optional<Clock::TimePoint> lastContactOf(const Device& device, Clock::TimePoint now) const;
    QSet<QString> activeSessionFingerprints() const;
    const HeartbeatRecord* heartbeatRecord(const QString& fingerprint) const;
    HeartbeatRecord& heartbeatRecordFor(const QString& fingerprint);
    const QSet<QString>& suspectFingerprints() const { return m_suspects; }
    std::optional<Clock::TimePoint> lastSeenAt(const QString& ip) const;
    OneShotTimer* followUpTimer() const { return m_followUpTimer.get(); }
    void setFollowUpTimer(std::unique_ptr<OneShotTimer> timer) {
        m_followUpTimer = std::move(timer);
    }
    void runHeartbeatTick();
    // The running heartbeat round; a refresh awaits it before it starts.
    const std::optional<SharedCompletion<>>& heartbeatInFlight() const {
        return m_heartbeatInFlight;
    }
    void setHeartbeatInFlight(std::optional<SharedCompletion<>> round) {
        m_heartbeatInFlight = std::move(round);
    }
    // Hellos (nearby_hello.cpp): one exchange per endpoint, an answer reused for 5 s.
    static constexpr std::chrono::seconds kHelloReuse{5};
    QCoro::Task<std::optional<Device>> helloEndpoint(QString ip, int port,
                                                     std::optional<QString> expectedFingerprint);
    // Posts the hello; lists the device that answers and brings its stored record up to date.
    QCoro::Task<std::optional<Device>> sendHello(QString ip, int port,
                                                 std::optional<QString> expectedFingerprint);
    // Whether the last hello to ip:port ended by a time-out (a busy peer may answer later).
    bool lastHelloTimedOut(const QString& ip, int port) const {
        return m_deps.hello && m_deps.hello->lastHelloTimedOut(ip, port);
    }
    // The device, unless an expected fingerprint says it is another one (logged).
    std::optional<Device> checkCachedFingerprint(const std::optional<Device>& device,
                                                 const std::optional<QString>& expected);

    // Scans (nearby_scans.cpp).
    static constexpr std::chrono::seconds kRefreshInterval{20};
    // A spread refresh starts its probes one after another over this span, and never closer
    // together than kSpreadRefreshGap: each instance then asks about as many devices a second
    // as its heartbeats do in a few seconds, so a change that every instance sees at once
    // costs the office a few times its idle traffic instead of N² probes in one burst.
    static constexpr std::chrono::seconds kSpreadRefreshSpan{40};
    static constexpr std::chrono::milliseconds kSpreadRefreshGap{750};
    // Re-probes the listed devices at most once per 20 s unless forced; joins a running
    // refresh and waits for a running heartbeat round. A refresh at once that joins a spread
    // one makes it ask the rest at once: a user's scan does not wait out the spread.
    QCoro::Task<> refreshNearbyDevices(bool force = false, RefreshPace pace = RefreshPace::atOnce);
    QCoro::Task<> reprobeNearbyDevices(RefreshPace pace = RefreshPace::atOnce);
    // The spread refresh's wait until a probe's turn at `at`; ends early once hurried.
    QCoro::Task<> waitForSpreadTurn(Clock::TimePoint at);
    // One probe per stored address that is not listed, expecting the stored fingerprint.
    QCoro::Task<> checkStoredDevices(QList<FavoriteDevice> stored);
    // Probes the addresses of the range text; false when it scanned nothing.
    QCoro::Task<bool> scanAddressRange(QStringList known, int port, QString range);
    // Probes the /24 of the local address; a new sweep from the same address cancels the old.
    QCoro::Task<> sweepSubnet(QStringList known, QString localIp, int port,
                              std::optional<int> limit = std::nullopt);
    bool refreshInFlight() const { return m_refreshInFlight.has_value(); }
    // 85 requests at once on desktops, 64 elsewhere.
    static int scanPoolLimit();
    // The refresh of the listed devices: 16 requests at once on desktops, 8 elsewhere. Every
    // instance of an office refreshes after one network change; at the scans' width each
    // asked every peer at once, and the handshakes that timed out in that storm removed
    // devices that were there.
    static int refreshPoolLimit();

    const Clock& clock() const { return *m_deps.clock; }
    const TimerFactory& timers() const { return m_deps.timers; }
    // Appends a line to the network log.
    void log(const QString& line);

private:
    void startHeartbeatTimer();
    void setRunningIp(const QString& ip, bool running);
    // Registers the devices a pool yields while discovery stays on.
    QCoro::Task<> registerResults(TaskPool<std::optional<Device>> pool);
    void dropSuspect(const QString& fingerprint);

    Dependencies m_deps;
    QHash<QString, Clock::TimePoint> m_lastSeenByIp;
    QHash<QString, HeartbeatRecord> m_heartbeats;
    QSet<QString> m_suspects;
    std::optional<Clock::TimePoint> m_lastRecordCleanup;
    std::unique_ptr<OneShotTimer> m_heartbeatTimer;
    std::unique_ptr<OneShotTimer> m_followUpTimer;
    std::optional<SharedCompletion<>> m_heartbeatInFlight;
    quint64 m_registrations = 0;
    QHash<QString, SharedCompletion<std::optional<Device>>> m_helloInFlight;
    QHash<QString, Clock::TimePoint> m_lastHelloTime;
    std::optional<SharedCompletion<>> m_refreshInFlight;
    // The refresh in flight is spread; hurried: its remaining probes go at once.
    bool m_refreshSpread = false;
    bool m_refreshHurried = false;
    std::optional<Clock::TimePoint> m_lastRefreshEnd;
    std::map<QString, TaskPool<std::optional<Device>>> m_sweepPools;
};

} // namespace gp
