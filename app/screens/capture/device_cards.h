#pragma once
// What a device card of the capture tab shows, worked out from the device, its stored record,
// the capture mode and the server's receive session: the rules behind the cards, apart from
// their views.

#include "foundation/models/device.h"
#include "foundation/providers/core_providers.h"
#include "peer_link/sessions/progress/progress_notifier.h"
#include "peer_link/sessions/receive/receive_session_state.h"

#include <optional>

namespace gp {

// The fingerprint of this machine's own card.
inline constexpr const char* kThisDeviceFingerprint = "this_device";

// The capture mode a process starts with: the stored one when it is window (1), else screen.
int startingCaptureMode(int stored);

// The record's edited name, else its name, else the device's alias.
QString cardTitle(const Device& device, const std::optional<FavoriteDevice>& record);
// The title with " *" while the device is not paired.
QString shownTitle(const QString& title, bool paired);

// A peer's display: none in window mode, with fewer than two displays or without a record;
// else the stored one while it is below the display count, otherwise 0.
std::optional<int> peerDisplay(const Device& device, const std::optional<FavoriteDevice>& record,
                               int captureMode);
// This machine's display after a rebuild: none with fewer than two displays, else the chosen
// one while it is below the count, otherwise 0.
std::optional<int> ownDisplay(std::optional<int> chosen, std::optional<int> monitorCount);
// The display after `current`, back to 0 after the last.
int nextDisplay(int current, int monitorCount);

// The share of the receive session already received, while it comes from `ip`: the received
// bytes (each file's fraction times its size, rounded) over the size of the files not skipped;
// 0 when that is 0. None without a session from that address.
std::optional<double> receiveProgress(const std::optional<ReceiveSessionState>& session,
                                      const ProgressNotifier& progress, const QString& ip);

// This machine's card: its name in the address slot, model and displays from the device info.
Device thisDeviceCard(const QString& deviceName, const DeviceInfo& info, const QString& label);

// The "hide_device_types" bits with one type shown or hidden; every other bit stays.
qint64 withDeviceTypeHidden(qint64 bits, DeviceType type, bool hidden);

} // namespace gp
