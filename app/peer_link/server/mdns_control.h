#pragma once
// What the server's start and stop, the discovery restart and the scans do with mDNS: advertise
// this device and browse for its peers. None of the operations raises. Discovery implements it;
// the composition root puts it behind the provider.

#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace gp {

class MdnsControl {
public:
    virtual ~MdnsControl() = default;
    virtual QCoro::Task<> startAdvertising(int port) = 0;
    virtual QCoro::Task<> stopAdvertising() = 0;
    virtual QCoro::Task<> startBrowsing() = 0;
    virtual QCoro::Task<> stopBrowsing() = 0;
};

// For tests that leave mDNS out.
class NoMdnsService final : public MdnsControl {
public:
    QCoro::Task<> startAdvertising(int) override { co_return; }
    QCoro::Task<> stopAdvertising() override { co_return; }
    QCoro::Task<> startBrowsing() override { co_return; }
    QCoro::Task<> stopBrowsing() override { co_return; }
};

// The server's mDNS: starts only while the mDNS setting is on.
struct MdnsControlProvider {
    using Value = MdnsControl;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
