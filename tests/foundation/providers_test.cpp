#include "foundation/logging/network_log.h"
#include "foundation/providers/core_providers.h"

#include <gtest/gtest.h>

using namespace gp;

namespace {
template <class P> std::string readFailure(ProviderContainer& c) {
    try {
        c.read<P>();
    } catch (const AppError& e) {
        return e.message().toStdString();
    }
    return "no failure";
}

struct CountingProvider {
    static inline int created = 0;
    using Value = int;
    static std::shared_ptr<int> create(ProviderContainer&) {
        return std::make_shared<int>(++created);
    }
};
} // namespace

TEST(Providers, UnoverriddenReadsFailWithTheirTexts) {
    ProviderContainer c;
    EXPECT_EQ(readFailure<PersistenceProvider>(c), "persistenceProvider not initialized");
    EXPECT_EQ(readFailure<DeviceRawInfoProvider>(c), "deviceRawInfoProvider not initialized");
    EXPECT_EQ(readFailure<DeviceInfoProvider>(c), "deviceRawInfoProvider not initialized");
    EXPECT_EQ(readFailure<DynamicColorsProvider>(c), "not initialized");
    EXPECT_TRUE(c.read<LaunchArgsProvider>().isEmpty());
}

TEST(Providers, CreatedOnFirstReadAndKept) {
    ProviderContainer c;
    EXPECT_FALSE(c.isCreated<CountingProvider>());
    EXPECT_EQ(c.read<CountingProvider>(), c.read<CountingProvider>());
    EXPECT_EQ(CountingProvider::created, 1);
}

TEST(Providers, DeviceInfoForcesMac) {
    ProviderContainer c;
    c.override<DeviceRawInfoProvider>(
        std::make_shared<DeviceInfo>(DeviceInfo{DeviceType::linux, "macOS", 2}));
    EXPECT_EQ(c.read<DeviceInfoProvider>(), (DeviceInfo{DeviceType::mac, "macOS", 2}));
}

TEST(Providers, AnEqualStateNotifiesNobody) {
    ProviderContainer c;
    auto& log = c.read<NetworkLogProvider>();
    int changes = 0;
    QObject::connect(&log, &NotifierBase::stateChanged, [&] { ++changes; });
    log.clear(); // already empty
    EXPECT_EQ(changes, 0);
    StateNotifier<int> n(3);
    QObject::connect(&n, &NotifierBase::stateChanged, [&] { ++changes; });
    EXPECT_FALSE(n.setState(3));
    EXPECT_TRUE(n.setState(4));
    EXPECT_EQ(changes, 1);
}
