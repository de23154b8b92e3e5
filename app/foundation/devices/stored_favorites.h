#pragma once
// The stored form of the paired-device list, and its decoding that survives a bad entry.

#include "foundation/models/device.h"

#include <QList>
#include <QStringList>

namespace gp {

// A stored text that does not decode. It is kept as it is and written back after as many
// readable records as preceded it, so a later version or a repair can still read it.
struct UnreadableFavorite {
    int readableBefore = 0;
    QString text;
    bool operator==(const UnreadableFavorite&) const = default;
};

struct StoredFavorites {
    QList<FavoriteDevice> devices;
    QList<UnreadableFavorite> unreadable;
};

// Decodes every text in order; an entry that is not a FavoriteDevice is logged at WARNING and
// set aside.
StoredFavorites decodeFavorites(const QStringList& texts);

// The texts to store for `devices`, with the unreadable entries back in their places (after
// the last record when the list has become shorter).
QStringList encodeFavorites(const QList<FavoriteDevice>& devices,
                            const QList<UnreadableFavorite>& unreadable);

} // namespace gp
