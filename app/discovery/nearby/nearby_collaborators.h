#pragma once
// What the nearby-devices notifier needs from other parts of the app, as small interfaces:
// the steps that build those parts put their implementation behind these providers.

#include "foundation/models/device.h"
#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <optional>

namespace gp {

class NearbyDevicesNotifier;

// Asks a peer at an address for its description (the info request).
class DeviceInfoProbe {
public:
    virtual ~DeviceInfoProbe() = default;
    virtual QCoro::Task<std::optional<Device>>
    fetchDeviceInfo(bool announce, QString ip, int port,
                    std::optional<QString> expectedFingerprint) = 0;
};

// Posts this device's description to a peer's hello route and answers the peer's, proven by
// its certificate (refusing any other when a fingerprint is expected).
class HelloSender {
public:
    virtual ~HelloSender() = default;
    virtual QCoro::Task<std::optional<Device>> postHello(std::optional<QString> expectedFingerprint,
                                                         QString ip, int port) = 0;
};

// The heartbeat round over the listed devices, run by the notifier's periodic tick.
class HeartbeatTick {
public:
    virtual ~HeartbeatTick() = default;
    virtual void runHeartbeatTick(NearbyDevicesNotifier& notifier) = 0;
};

// UDP announcements of this device.
class NearbyAnnouncer {
public:
    virtual ~NearbyAnnouncer() = default;
    virtual void sendAnnouncement(bool force, bool burst) = 0;
};

// Fingerprints of the peers of transfer sessions that are waiting or sending.
class ActiveSessionSource {
public:
    virtual ~ActiveSessionSource() = default;
    virtual QSet<QString> activeSessionFingerprints() const = 0;
};

// Brings a stored device's alias and address up to date.
class FavoriteAddressUpdater {
public:
    virtual ~FavoriteAddressUpdater() = default;
    virtual QCoro::Task<> updateFavoriteAddress(QString fingerprint, QString alias, QString ip,
                                                int port) = 0;
};

// Announces nothing (tests that do not look at announcements).
class NoAnnouncer final : public NearbyAnnouncer {
public:
    void sendAnnouncement(bool, bool) override {}
};
class NoActiveSessions final : public ActiveSessionSource {
public:
    QSet<QString> activeSessionFingerprints() const override { return {}; }
};

// The heartbeat rounds, gated on the server of the container.
struct HeartbeatTickProvider {
    using Value = HeartbeatTick;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};
// The multicast service.
struct NearbyAnnouncerProvider {
    using Value = NearbyAnnouncer;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};
// The server's receive session and the app's send sessions.
struct ActiveSessionSourceProvider {
    using Value = ActiveSessionSource;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
