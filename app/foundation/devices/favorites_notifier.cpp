/*
 * Turns each action into a function from the current list to the next one and runs it in the
 * action queue. The dispatch overloads only build that function; apply queues it, and
 * reduceAndWrite calls it, writes the result and then publishes it as the state. Lookups and
 * checks sit inside the function, not in dispatch, because the list may still change while the
 * action waits its turn. Entries that did not decode are kept beside the state and merged back in
 * at each write.
 */
#include "foundation/devices/favorites_notifier.h"

#include "foundation/app_error.h"

namespace gp {

namespace {
qsizetype indexOfFingerprint(const QList<FavoriteDevice>& list, const QString& fingerprint) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].fingerprint == fingerprint)
            return i;
    return -1;
}
} // namespace

FavoritesNotifier::FavoritesNotifier(std::shared_ptr<FavoritesStore> store)
    : m_store(std::move(store)) {
    auto stored = decodeFavorites(m_store->readDeviceTexts());
    m_unreadable = std::move(stored.unreadable);
    setState(std::move(stored.devices));
}

QCoro::Task<> FavoritesNotifier::apply(Reduce reduce) {
    return m_queue.run<void>(
        [this, reduce = std::move(reduce)]() -> QCoro::Task<> { return reduceAndWrite(reduce); });
}

QCoro::Task<> FavoritesNotifier::reduceAndWrite(Reduce reduce) {
    // Runs in the queue's turn: state() is the list that every earlier action left.
    auto next = reduce(state());
    if (!next)
        co_return;
    // The write comes before both updates below: when it throws, the state and the positions of
    // the unreadable entries still match what was last stored.
    co_await m_store->writeDeviceTexts(encodeFavorites(*next, m_unreadable));
    // A shorter list pulls these positions in. With an entry after 5 records and 3 records left,
    // it was just written after the third, so its position becomes 3; left at 5, it would drift
    // behind records added later.
    for (auto& entry : m_unreadable)
        entry.readableBefore = std::min(entry.readableBefore, static_cast<int>(next->size()));
    setState(std::move(*next));
}

QCoro::Task<> FavoritesNotifier::dispatch(SaveFavoriteAction action) {
    return apply([device = std::move(action.device)](const QList<FavoriteDevice>& list) {
        auto next = list;
        const auto i = indexOfFingerprint(next, device.fingerprint);
        if (i < 0)
            next << device;
        else
            next[i] = device;
        // A list is returned in both cases, so saving an identical record still writes.
        return std::optional(next);
    });
}

QCoro::Task<> FavoritesNotifier::dispatch(UpdateFavoriteAddressAction action) {
    return apply([action = std::move(action)](
                     const QList<FavoriteDevice>& list) -> std::optional<QList<FavoriteDevice>> {
        const auto i = indexOfFingerprint(list, action.fingerprint);
        if (i < 0)
            return std::nullopt;
        const auto& stored = list[i];
        if (stored.alias == action.alias && stored.ip == action.ip && stored.port == action.port)
            return std::nullopt;
        auto next = list;
        // Only these three fields change, so the remembered display survives an address refresh.
        next[i].alias = action.alias;
        next[i].ip = action.ip;
        next[i].port = action.port;
        return next;
    });
}

QCoro::Task<> FavoritesNotifier::dispatch(SetFavoriteMonitorAction action) {
    return apply([action = std::move(action)](
                     const QList<FavoriteDevice>& list) -> std::optional<QList<FavoriteDevice>> {
        const auto i = indexOfFingerprint(list, action.fingerprint);
        if (i < 0 || list[i].monitor == action.monitor)
            return std::nullopt;
        auto next = list;
        next[i].monitor = action.monitor;
        return next;
    });
}

QCoro::Task<> FavoritesNotifier::dispatch(RemoveFavoriteAction action) {
    return apply([fingerprint = std::move(action.fingerprint)](const QList<FavoriteDevice>& list) {
        auto next = list;
        next.removeIf([&](const FavoriteDevice& d) { return d.fingerprint == fingerprint; });
        return std::optional(next);
    });
}

QCoro::Task<> FavoritesNotifier::dispatch(MoveFavoriteAction action) {
    return apply([action](const QList<FavoriteDevice>& list) {
        const auto size = list.size();
        // Checked against the list that earlier actions left: with 3 records, 0 to 2 are valid and
        // 3 is refused. The throw comes before the write.
        if (action.from < 0 || action.from >= size || action.to < 0 || action.to >= size)
            throw AppError(QStringLiteral("Cannot move a device from %1 to %2 in a list of %3")
                               .arg(action.from)
                               .arg(action.to)
                               .arg(size));
        auto next = list;
        next.move(action.from, action.to);
        return std::optional(next);
    });
}

} // namespace gp
