/*
 * Pure functions that turn devices, records and sessions into the values on a card. They keep no
 * state, so the result depends on the arguments alone, and stored values that no longer fit the
 * current displays are brought back into range here.
 */
#include "screens/capture/device_cards.h"

#include <cmath>

namespace gp {

int startingCaptureMode(int stored) {
    return stored == 1 ? 1 : 0;
}

QString cardTitle(const Device& device, const std::optional<FavoriteDevice>& record) {
    if (!record)
        return device.alias;
    return record->editedAlias.value_or(record->alias);
}

QString shownTitle(const QString& title, bool paired) {
    return paired ? title : title + QStringLiteral(" *");
}

std::optional<int> peerDisplay(const Device& device, const std::optional<FavoriteDevice>& record,
                               int captureMode) {
    // An unknown display count is treated as 0 and so yields no display. With two displays, a
    // stored 1 stays 1, while a stored 2 falls back to 0.
    const int count = device.monitorCount.value_or(0);
    if (captureMode == 1 || count < 2 || !record)
        return std::nullopt;
    const int stored = record->monitor.value_or(0);
    return stored >= 0 && stored < count ? stored : 0;
}

std::optional<int> ownDisplay(std::optional<int> chosen, std::optional<int> monitorCount) {
    if (!monitorCount || *monitorCount < 2)
        return std::nullopt;
    if (!chosen || *chosen < 0 || *chosen >= *monitorCount)
        return 0;
    return chosen;
}

int nextDisplay(int current, int monitorCount) {
    // With two displays 0 goes to 1 and 1 goes to 0. A current value beyond the count, such as 3
    // of 2, also returns to 0.
    return current >= monitorCount - 1 ? 0 : current + 1;
}

std::optional<double> receiveProgress(const std::optional<ReceiveSessionState>& session,
                                      const ProgressNotifier& progress, const QString& ip) {
    if (!session || session->sender.ip != ip)
        return std::nullopt;
    qint64 total = 0;
    qint64 received = 0;
    // With a 100-byte file at 0.5 and a skipped 300-byte file at 0, received is 50 and total is
    // 100, which gives 0.5.
    for (const ReceivingFile& file : session->files) {
        if (file.status != FileStatus::skipped)
            total += file.file.size;
        const double share = progress.progressOf(session->sessionId, file.file.id);
        received += std::llround(share * double(file.file.size));
    }
    return total == 0 ? 0.0 : double(received) / double(total);
}

Device thisDeviceCard(const QString& deviceName, const DeviceInfo& info, const QString& label) {
    Device own;
    own.ip = deviceName;
    own.port = 0;
    own.fingerprint = QString::fromLatin1(kThisDeviceFingerprint);
    own.alias = label;
    own.deviceModel = info.deviceModel;
    own.deviceType = DeviceType::mac;
    own.monitorCount = info.monitorCount;
    return own;
}

qint64 withDeviceTypeHidden(qint64 bits, DeviceType type, bool hidden) {
    // Works on unsigned values so that the shift and the complement may touch the top bit; the
    // type's number must be below 64. For number 1, bits 5 become 7 when hidden and 5 again when
    // shown.
    const quint64 bit = quint64(1) << static_cast<int>(type);
    const quint64 value = static_cast<quint64>(bits);
    return static_cast<qint64>(hidden ? value | bit : value & ~bit);
}

} // namespace gp
