#pragma once
// The paired-device list of the app, kept under "devices" in the preferences.

#include "foundation/devices/favorites_notifier.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"

namespace gp {

// The "devices" texts of the preferences service; the container keeps the service alive.
class PersistenceFavoritesStore final : public FavoritesStore {
public:
    explicit PersistenceFavoritesStore(PersistenceService& service) : m_service(service) {}
    QStringList readDeviceTexts() const override { return m_service.getFavoriteDeviceTexts(); }
    QCoro::Task<> writeDeviceTexts(QStringList texts) override {
        return m_service.storeFavoriteDeviceTexts(std::move(texts));
    }

private:
    PersistenceService& m_service;
};

// Loads the list from the preferences when first read.
struct FavoritesProvider {
    using Value = FavoritesNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& c) {
        return std::make_shared<FavoritesNotifier>(
            std::make_shared<PersistenceFavoritesStore>(c.read<PersistenceProvider>()));
    }
};

} // namespace gp
