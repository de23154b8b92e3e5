#pragma once
// What the capture tab's card of one remote device shows: the name, the pairing, the display
// choice and how much of the screenshot this device receives from it has arrived.

#include "foundation/models/device.h"
#include "peer_link/sessions/progress/progress_notifier.h"

#include <QList>

#include <optional>

namespace gp {

// One announced file of a transfer as the progress sum sees it.
struct TransferShare {
    QString id;
    qint64 size = 0;
    bool accepted = true; // false for a skipped file: its size does not count in the total
};

// Received / total over the session's files; 0 when the accepted files announce no bytes.
// Each file contributes its fraction times its size, rounded half away from zero.
double transferProgress(const ProgressNotifier& progress, const QString& sessionId,
                        const QList<TransferShare>& files);

struct DeviceCardValues {
    QString displayName;
    bool isPaired = false;
    // Set only in screen mode, for a device with two or more displays and a saved record.
    std::optional<int> display;
    // Set only while this device is the sender of the current receive session.
    std::optional<double> progress;

    bool operator==(const DeviceCardValues&) const = default;
};

// `captureMode` is the capture tab's switch: 0 is the whole screen, 1 the front window.
DeviceCardValues deviceCardValues(const Device& device, const std::optional<FavoriteDevice>& saved,
                                  int captureMode, std::optional<double> progress);

} // namespace gp
