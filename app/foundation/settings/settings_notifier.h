#pragma once
// Holds the settings and changes them: each setter awaits its preference write, then replaces
// the state (an equal state notifies nobody; a failed write leaves the state as it was).

#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "foundation/providers/notifier.h"
#include "foundation/settings/settings_state.h"

#include <QCoro/QCoroTask>

namespace gp {

// The settings as the preferences hold them, with each key's default and reading rule.
SettingsState readSettings(const PersistenceService& persistence);

class SettingsNotifier : public StateNotifier<SettingsState> {
public:
    explicit SettingsNotifier(PersistenceService& persistence);

    QCoro::Task<> setDeviceName(QString name);
    // Outside 1..65535 becomes 41283.
    QCoro::Task<> setPort(int port);
    QCoro::Task<> setMulticastScan(bool on);
    QCoro::Task<> setMdnsScan(bool on);
    QCoro::Task<> setMulticastGroup(QString group);
    // Outside 1..65535 becomes none, which removes the key.
    QCoro::Task<> setMulticastPort(std::optional<int> port);
    QCoro::Task<> setFullNetScan(bool on);
    QCoro::Task<> setScanIpRange(std::optional<QString> range);
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> setPrimaryColor(std::optional<QColor> color);
    // The app's texts switch before the state changes.
    QCoro::Task<> setLocale(std::optional<AppLocale> locale);
    QCoro::Task<> setCaptureMode(int mode);
    QCoro::Task<> setGalleryZoom(int zoom);
    QCoro::Task<> setAutostart(bool on);
    QCoro::Task<> setCloseToTray(bool on);
    QCoro::Task<> setSaveRemoteCaptures(bool on);
    QCoro::Task<> setPreviewCaptures(bool on);
    QCoro::Task<> setIncludeCursor(bool on);
    QCoro::Task<> setBlockUnpaired(bool on);
    QCoro::Task<> setHideUnpaired(bool on);
    // Order and repeats of the list do not matter.
    QCoro::Task<> setHideDeviceTypes(QList<DeviceType> types);
    // The bit set as it is, bits of no device type included.
    QCoro::Task<> setHideDeviceTypeBits(qint64 bits);
    // Changes no state.
    QCoro::Task<> storeWelcomeCompleted();

private:
    PersistenceService& m_persistence;
};

struct SettingsProvider {
    using Value = SettingsNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& c) {
        return std::make_shared<SettingsNotifier>(c.read<PersistenceProvider>());
    }
};

} // namespace gp
