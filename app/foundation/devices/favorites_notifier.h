#pragma once
// The paired-device list: loaded once, changed only by the actions below, each of which
// is written to the store before it becomes the new state.

#include "foundation/devices/favorites_store.h"
#include "foundation/devices/stored_favorites.h"
#include "foundation/providers/action_queue.h"
#include "foundation/providers/notifier.h"

#include <memory>

namespace gp {

// Inserts the device, or replaces the first record with its fingerprint in place.
struct SaveFavoriteAction {
    FavoriteDevice device;
};

// Refreshes alias and address of the first record with the fingerprint; nothing is written
// when there is none or nothing differs.
struct UpdateFavoriteAddressAction {
    QString fingerprint;
    QString alias;
    QString ip;
    int port = 0;
};

// Sets the remembered display of the first record with the fingerprint, as that record is when
// the action runs; nothing is written when there is none or it already holds that display.
struct SetFavoriteMonitorAction {
    QString fingerprint;
    std::optional<int> monitor;
};

// Removes every record with the fingerprint (and writes the list also when none matched).
struct RemoveFavoriteAction {
    QString fingerprint;
};

// Moves the record at `from` so that it ends at `to`; indexes outside the list are refused
// with an AppError and leave it as it is.
struct MoveFavoriteAction {
    int from = 0;
    int to = 0;
};

class FavoritesNotifier : public StateNotifier<QList<FavoriteDevice>> {
public:
    explicit FavoritesNotifier(std::shared_ptr<FavoritesStore> store);

    // Each action runs after those dispatched before it, on the list they left. A failed
    // write fails the action and keeps the old state.
    QCoro::Task<> dispatch(SaveFavoriteAction action);
    QCoro::Task<> dispatch(UpdateFavoriteAddressAction action);
    QCoro::Task<> dispatch(SetFavoriteMonitorAction action);
    QCoro::Task<> dispatch(RemoveFavoriteAction action);
    QCoro::Task<> dispatch(MoveFavoriteAction action);

private:
    // The next list, or none when nothing is to be written.
    using Reduce =
        std::function<std::optional<QList<FavoriteDevice>>(const QList<FavoriteDevice>&)>;
    QCoro::Task<> apply(Reduce reduce);
    QCoro::Task<> reduceAndWrite(Reduce reduce);

    std::shared_ptr<FavoritesStore> m_store;
    QList<UnreadableFavorite> m_unreadable;
    ActionQueue m_queue;
};

} // namespace gp
