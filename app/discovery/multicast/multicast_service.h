#pragma once
// UDP announcements of this device and the listener for those of others: "G10|<fingerprint>|
// <port>" (or "exit") to the multicast group, one hop, no loopback, once per usable
// interface. An announcement heard is answered with a hello; an exit removes the sender.

#include "discovery/multicast/bad_datagram_log.h"
#include "discovery/multicast/multicast_control.h"
#include "discovery/multicast/multicast_sockets.h"
#include "foundation/async/shared_completion.h"
#include "foundation/logging/network_log.h"
#include "foundation/settings/settings_state.h"
#include "foundation/timing/clock.h"
#include "foundation/timing/jitter.h"
#include "foundation/timing/one_shot_timer.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUdpSocket>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace gp {

struct AnnouncementFlags {
    bool exit = false;
    bool force = false;
    bool burst = false;
};

class MulticastService final : public QObject, public MulticastControl {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kThrottle{10};
    static constexpr std::chrono::seconds kInterfaceCacheLifetime{5};
    static constexpr std::chrono::milliseconds kBurstGap{120};
    static constexpr int kBurstPasses = 3;
    // Hellos that datagrams may start at once: one per source address, this many in all.
    static constexpr int kMaxDatagramHellos = 8;
    // Announcements heard while every hello slot is taken wait for a free one, in the order
    // heard, each address once with its newest announcement. The bound only stops a flood of
    // forged source addresses from growing the queue without end: it holds an office of
    // several subnets, and an address heard while it is full is not queued (its next
    // announcement is). A source whose hello runs is not queued again, so a freed slot goes
    // to a source that had no turn yet.
    static constexpr int kMaxQueuedHellos = 1024;
    // A source's next hello begins no sooner than this after its last one began: a flood of
    // datagrams from one address costs one hello per this time.
    static constexpr std::chrono::seconds kHelloGapPerSource{2};
    // A hello that timed out is tried again after these delays (each plus up to
    // kHelloRetryJitter): a peer that is busy starting, or a handshake lost among many, would
    // otherwise wait for its next announcement. A refused or wrong answer is not retried.
    static constexpr std::array<std::chrono::seconds, 2> kHelloRetryDelays{
        std::chrono::seconds(3), std::chrono::seconds(10)};
    static constexpr std::chrono::seconds kHelloRetryJitter{3};
    // While the listener runs, this device announces itself again every kPeriodicAnnouncement
    // plus up to kPeriodicAnnouncementJitter, so that a peer that lost it (a failed hello, a
    // removal while it was busy) finds it again; a peer that lists it already only notes it
    // as present.
    static constexpr std::chrono::seconds kPeriodicAnnouncement{60};
    static constexpr std::chrono::seconds kPeriodicAnnouncementJitter{30};

    struct Dependencies {
        std::function<SettingsState()> settings;
        // The running server's port; none while it is stopped.
        std::function<std::optional<int>()> serverPort;
        std::function<QString()> ownFingerprint;
        // Read when used: the notifier holds this service.
        std::function<NearbyDevicesNotifier*()> nearby;
        std::shared_ptr<const Clock> clock = systemClock();
        TimerFactory timers = systemTimerFactory();
        // Spreads the periodic announcements and the hello retries; none: plain lengths.
        Jitter jitter = noJitter();
        std::shared_ptr<InterfaceLister> interfaces = std::make_shared<SystemInterfaceLister>();
        AnnouncementSocketFactory sockets = systemAnnouncementSockets();
        NetworkLogNotifier* networkLog = nullptr;
        // The server ports of the paired devices.
        std::function<QList<int>()> pairedPorts;
    };

    explicit MulticastService(Dependencies dependencies);
    ~MulticastService() override;

    // Never raises; logs what it sent.
    QCoro::Task<> sendAnnouncement(AnnouncementFlags flags);
    // The announcer of the nearby list: not awaited.
    void sendAnnouncement(bool force, bool burst) override;
    QCoro::Task<> sendExitAnnouncement();
    // Starts the listener, or restarts a running one; after every queued listener operation.
    QCoro::Task<> startMulticastListener() override;
    // Whether it had been running.
    QCoro::Task<bool> stopMulticastListener() override;
    QCoro::Task<> restartMulticastListener() { return startMulticastListener(); }
    // The exit announcement, then a wait for the queued listener operations.
    QCoro::Task<> announceExitAndDrain() override;
    void clearInterfaceCache() override;

    QByteArray buildAnnouncementPayload(bool exit) const;
    static bool isUsableInterface(const NetworkInterfaceEntry& interface);
    QList<NetworkInterfaceEntry> listUsableInterfaces();
    // One datagram from `sourceIp`. Never raises.
    void handleAnnouncement(const QByteArray& datagram, const QString& sourceIp);

    bool isListening() const { return m_listening; }
    int datagramHellosInFlight() const { return int(m_helloSources.size()); }
    int datagramHellosQueued() const { return int(m_helloQueue.size()); }
    int datagramHelloRetriesPending() const { return int(m_helloRetries.size()); }

private:
    template <class T> QCoro::Task<T> runExclusive(std::function<QCoro::Task<T>()> operation);
    QCoro::Task<> startListenerBody();
    bool stopListenerBody();
    void readDatagrams();
    void handleAnnouncementFields(const QByteArray& datagram, const QString& sourceIp);
    void startDatagramHello(QString ip, int port, QString fingerprint, int attempt = 0);
    void launchDatagramHello(QString ip, int port, QString fingerprint, int attempt);
    void runQueuedHellos();
    QCoro::Task<> datagramHello(QString ip, int port, QString fingerprint, int attempt);
    void scheduleHelloRetry(QString ip, int port, QString fingerprint, int attempt);
    void runDueHelloRetries();
    void armHelloRetryTimer();
    void schedulePeriodicAnnouncement();
    QCoro::Task<> wait(std::chrono::milliseconds delay);
    void log(const QString& line);
    quint16 groupPort(const SettingsState& settings) const;
    // Where an exit announcement goes: every group where peers may listen for this device.
    QList<quint16> exitPorts(const SettingsState& settings) const;
    bool discoverable();

    Dependencies m_deps;
    // The lines of datagrams that are refused: per source and minute, not per datagram.
    BadDatagramLog m_badDatagrams;
    bool m_listening = false;
    std::unique_ptr<QUdpSocket, void (*)(QUdpSocket*)> m_socket;
    std::optional<QList<NetworkInterfaceEntry>> m_interfaces;
    Clock::TimePoint m_interfacesListed{};
    std::optional<Clock::TimePoint> m_lastAnnouncement;
    // The group ports this service announced or listened on.
    std::set<quint16> m_usedPorts;
    SharedCompletion<> m_chain;
    struct QueuedHello {
        QString ip;
        int port = 0;
        QString fingerprint;
        // Hellos to this source that found nobody so far.
        int attempt = 0;
    };
    struct HelloRetry {
        Clock::TimePoint due{};
        QueuedHello hello;
    };
    QSet<QString> m_helloSources;
    QList<QueuedHello> m_helloQueue;
    // One timer for all retries, armed for the earliest.
    QList<HelloRetry> m_helloRetries;
    std::unique_ptr<OneShotTimer> m_helloRetryTimer;
    std::unique_ptr<OneShotTimer> m_periodicTimer;
    QHash<QString, Clock::TimePoint> m_helloStarts;
};

struct MulticastProvider {
    using Value = MulticastService;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
