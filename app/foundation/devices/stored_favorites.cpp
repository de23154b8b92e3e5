/*
 * Converts the device list to and from its stored texts without losing those that do not decode.
 * Decoding notes how many readable records precede each bad text, and encoding merges the two
 * lists by that count.
 */
#include "foundation/devices/stored_favorites.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "foundation/models/json_mapping.h"

#include <algorithm>

namespace gp {

StoredFavorites decodeFavorites(const QStringList& texts) {
    StoredFavorites result;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        try {
            result.devices << fromJsonText<FavoriteDevice>(texts[i]);
        } catch (const std::exception& e) {
            Logger::get(QStringLiteral("Favorites"))
                .warning(QStringLiteral("Skipping stored device %1: it cannot be read and is "
                                        "kept as it is")
                             .arg(i),
                         errorText(e));
            // The size at this moment is the count of readable records so far: good, bad, good,
            // bad gives 1 and 2. The counts therefore never fall, which encodeFavorites needs, as
            // it walks them once.
            result.unreadable << UnreadableFavorite{static_cast<int>(result.devices.size()),
                                                    texts[i]};
        }
    }
    return result;
}

QStringList encodeFavorites(const QList<FavoriteDevice>& devices,
                            const QList<UnreadableFavorite>& unreadable) {
    QStringList texts;
    texts.reserve(devices.size() + unreadable.size());
    auto pending = unreadable.cbegin();
    auto flushUpTo = [&](qsizetype readableWritten) {
        // Takes several entries with the same count together. Counts 0 and 2 with three devices
        // give bad, first, second, bad, third.
        while (pending != unreadable.cend() && pending->readableBefore <= readableWritten) {
            texts << pending->text;
            ++pending;
        }
    };
    for (qsizetype i = 0; i < devices.size(); ++i) {
        flushUpTo(i);
        texts << toJsonText(devices[i]);
    }
    for (; pending != unreadable.cend(); ++pending)
        texts << pending->text;
    return texts;
}

} // namespace gp
