#pragma once
// What the server's routes need of the nearby-devices state: the discoverable switch, the
// devices listed by address, probing a caller and listing it. The full notifier implements
// this; PlainNearbyDevices, which keeps the switch on and the devices it was given, serves as
// a stand-in for tests.

#include "foundation/models/device.h"
#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>
#include <QHash>

namespace gp {

class NearbyDevicesAccess {
public:
    virtual ~NearbyDevicesAccess() = default;
    virtual bool isDiscoverable() const = 0;
    virtual std::optional<Device> deviceAt(const QString& ip) const = 0;
    // Asks the device at ip:port for its description, expecting the fingerprint when given.
    virtual QCoro::Task<std::optional<Device>>
    requestDevice(QString ip, int port, std::optional<QString> fingerprint) = 0;
    virtual void registerNearbyDevice(const Device& device) = 0;
};

class PlainNearbyDevices : public NearbyDevicesAccess {
public:
    bool isDiscoverable() const override { return m_discoverable; }
    void setDiscoverable(bool on) { m_discoverable = on; }
    std::optional<Device> deviceAt(const QString& ip) const override {
        const auto it = m_devices.constFind(ip);
        return it == m_devices.cend() ? std::nullopt : std::optional<Device>(*it);
    }
    // No HTTP client exists at this level: nothing answers.
    QCoro::Task<std::optional<Device>> requestDevice(QString, int,
                                                     std::optional<QString>) override {
        co_return std::nullopt;
    }
    void registerNearbyDevice(const Device& device) override {
        m_devices.insert(device.ip, device);
    }

private:
    bool m_discoverable = true;
    QHash<QString, Device> m_devices;
};

// The nearby-devices notifier itself (defined with it).
struct NearbyDevicesAccessProvider {
    using Value = NearbyDevicesAccess;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
