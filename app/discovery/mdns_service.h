#pragma once
// The mDNS advertisement and browse as the discovery restart and the scans drive them. Until
// mDNS exists every operation does nothing.

#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace gp {

class MdnsService {
public:
    virtual ~MdnsService() = default;
    virtual QCoro::Task<> startAdvertising(int port) = 0;
    virtual QCoro::Task<> stopAdvertising() = 0;
    virtual QCoro::Task<> startBrowsing() = 0;
    virtual QCoro::Task<> stopBrowsing() = 0;
};

class NoMdnsService final : public MdnsService {
public:
    QCoro::Task<> startAdvertising(int) override { co_return; }
    QCoro::Task<> stopAdvertising() override { co_return; }
    QCoro::Task<> startBrowsing() override { co_return; }
    QCoro::Task<> stopBrowsing() override { co_return; }
};

struct MdnsProvider {
    using Value = MdnsService;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<NoMdnsService>();
    }
};

} // namespace gp
