#pragma once
// The paired-device list of the favourites notifier as the peer requests use it.

#include "foundation/devices/favorites_notifier.h"
#include "peer_link/requests/paired_device_store.h"

#include <functional>

namespace gp {

class FavoritesPairedDeviceStore final : public PairedDeviceStore {
public:
    // Read when used: the list is set up by the start-up, after the providers that hold this.
    using Source = std::function<std::shared_ptr<FavoritesNotifier>()>;
    explicit FavoritesPairedDeviceStore(Source favorites) : m_favorites(std::move(favorites)) {}

    QList<FavoriteDevice> favorites() const override { return m_favorites()->state(); }
    QCoro::Task<> saveFavorite(FavoriteDevice device) override {
        auto favorites = m_favorites();
        SaveFavoriteAction action{std::move(device)};
        co_await favorites->dispatch(std::move(action));
    }
    QCoro::Task<> updateFavoriteAddress(QString fingerprint, QString alias, QString ip,
                                        int port) override {
        auto favorites = m_favorites();
        UpdateFavoriteAddressAction action{std::move(fingerprint), std::move(alias), std::move(ip),
                                           port};
        co_await favorites->dispatch(std::move(action));
    }

private:
    Source m_favorites;
};

} // namespace gp
