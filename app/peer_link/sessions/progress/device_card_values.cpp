/*
 * Turns raw transfer and device data into what a card shows: per-file fractions are weighted by
 * size into one overall fraction, and the saved record, where there is one, decides name, pairing
 * and display.
 */
#include "peer_link/sessions/progress/device_card_values.h"

#include <cmath>

namespace gp {

double transferProgress(const ProgressNotifier& progress, const QString& sessionId,
                        const QList<TransferShare>& files) {
    qint64 total = 0;
    qint64 received = 0;
    for (const auto& file : files) {
        if (file.accepted)
            total += file.size;
        // A file with no stored fraction adds 0. Half of a 5-byte file is 2.5 bytes and adds 3.
        received +=
            std::llround(progress.progressOf(sessionId, file.id) * static_cast<double>(file.size));
    }
    if (total == 0)
        return 0.0;
    return static_cast<double>(received) / static_cast<double>(total);
}

DeviceCardValues deviceCardValues(const Device& device, const std::optional<FavoriteDevice>& saved,
                                  int captureMode, std::optional<double> progress) {
    DeviceCardValues values;
    values.displayName = saved ? saved->editedAlias.value_or(saved->alias) : device.alias;
    values.isPaired = saved && saved->pairId.has_value();
    if (captureMode == 0 && device.monitorCount.value_or(0) >= 2 && saved)
        values.display = saved->monitor.value_or(0);
    values.progress = progress;
    return values;
}

} // namespace gp
