#pragma once
// What the nearby-devices notifier needs from the rest of discovery and from the peer link's
// sessions, as small interfaces behind providers.

#include "foundation/providers/provider_container.h"
#include "peer_link/nearby/nearby_collaborators.h"

#include <QSet>

namespace gp {

class NearbyDevicesNotifier;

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
