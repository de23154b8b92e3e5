#pragma once
// What the peer link offers the nearby devices of discovery, and what it needs back from them,
// as small interfaces. The peer link sits below discovery: discovery implements the interfaces
// the peer link needs, and the composition root puts them behind these providers.

#include "foundation/models/device.h"
#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace gp {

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
    // Whether the last hello to ip:port ended by a time-out: a peer too busy to answer then
    // may answer later, while a refused connection or a wrong answer says nobody will.
    virtual bool lastHelloTimedOut(const QString& ip, int port) const {
        Q_UNUSED(ip);
        Q_UNUSED(port);
        return false;
    }
};

// Brings a stored device's alias and address up to date.
class FavoriteAddressUpdater {
public:
    virtual ~FavoriteAddressUpdater() = default;
    virtual QCoro::Task<> updateFavoriteAddress(QString fingerprint, QString alias, QString ip,
                                                int port) = 0;
};

// Whether a listed device still answers at its address: it is listed again when it does and
// removed when it does not.
class DeviceRecheck {
public:
    virtual ~DeviceRecheck() = default;
    virtual QCoro::Task<bool> recheckDevice(Device device) = 0;
};

// This device's usable local IPv4 addresses, the preferred one first; `changes()` signals
// stateChanged whenever they may have changed.
class LocalAddresses {
public:
    virtual ~LocalAddresses() = default;
    virtual QList<QString> localAddresses() const = 0;
    virtual NotifierBase& changes() = 0;
};

// The nearby-devices notifier of discovery.
struct DeviceRecheckProvider {
    using Value = DeviceRecheck;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

// The network state of discovery.
struct LocalAddressesProvider {
    using Value = LocalAddresses;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
