#include "screens/devices/device_list_view.h"

#include "discovery/nearby/nearby_devices_provider.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/requests/request_providers.h"

namespace gp {

namespace {

bool isPhone(DeviceType type) {
    return type == DeviceType::android || type == DeviceType::ios;
}

// The first stored record of the fingerprint (exact text comparison).
std::optional<FavoriteDevice> deviceRecordOf(const QList<FavoriteDevice>& favorites,
                                             const QString& fingerprint) {
    for (const auto& record : favorites)
        if (record.fingerprint == fingerprint)
            return record;
    return std::nullopt;
}

// Devices with a record move to the front in the stored list's order; the others keep their
// relative order behind them.
void putStoredFirst(QList<Device>& devices, const QList<FavoriteDevice>& favorites) {
    qsizetype front = 0;
    for (const auto& record : favorites) {
        const auto found = std::find_if(devices.cbegin(), devices.cend(), [&](const Device& d) {
            return d.fingerprint == record.fingerprint;
        });
        if (found == devices.cend())
            continue;
        const qsizetype at = found - devices.cbegin();
        if (front < at)
            devices.move(at, front);
        ++front;
    }
}

} // namespace

DeviceListView buildDeviceListView(const NearbyDevicesState& nearby,
                                   const QList<FavoriteDevice>& favorites, bool hideUnpaired,
                                   qint64 hideDeviceTypes) {
    DeviceListView view;
    const auto bits = static_cast<quint64>(hideDeviceTypes);
    for (std::size_t index = 0; index < EnumInfo<DeviceType>::names.size(); ++index)
        if ((bits >> index) & 1u)
            view.hiddenTypes << static_cast<DeviceType>(index);

    for (const Device& device : nearby.devices.values()) {
        if (isPhone(device.deviceType))
            continue;
        const auto record = deviceRecordOf(favorites, device.fingerprint);
        const bool hidden = view.hiddenTypes.contains(device.deviceType) ||
                            (record ? record->hideDevice : hideUnpaired);
        (hidden ? view.hiddenDevices : view.visibleDevices) << device;
    }
    putStoredFirst(view.visibleDevices, favorites);
    putStoredFirst(view.hiddenDevices, favorites);
    view.favorites = favorites;
    view.scanning = nearby.scanningNow;
    return view;
}

DeviceListViewNotifier::DeviceListViewNotifier(ProviderContainer& container)
    : m_container(container) {
    const SettingsState& settings = container.read<SettingsProvider>().state();
    m_listSettings = {settings.hideUnpaired, settings.hideDeviceTypes};
    connect(&container.read<NearbyDevicesProvider>(), &NotifierBase::stateChanged, this,
            &DeviceListViewNotifier::rebuild);
    connect(&container.read<FavoritesProvider>(), &NotifierBase::stateChanged, this,
            &DeviceListViewNotifier::rebuild);
    connect(&container.read<SettingsProvider>(), &NotifierBase::stateChanged, this,
            &DeviceListViewNotifier::onSettingsChanged);
    rebuild();
}

void DeviceListViewNotifier::onSettingsChanged() {
    // Of the settings only the two list settings shape the view.
    const SettingsState& settings = m_container.read<SettingsProvider>().state();
    const std::pair<bool, qint64> listSettings{settings.hideUnpaired, settings.hideDeviceTypes};
    if (listSettings == m_listSettings)
        return;
    m_listSettings = listSettings;
    rebuild();
}

void DeviceListViewNotifier::rebuild() {
    setState(buildDeviceListView(m_container.read<NearbyDevicesProvider>().state(),
                                 m_container.read<FavoritesProvider>().state(),
                                 m_listSettings.first, m_listSettings.second));
}

QCoro::Task<> DeviceListViewNotifier::setMonitor(FavoriteDevice record,
                                                 std::optional<int> monitor) {
    auto favorites = m_container.readShared<FavoritesProvider>();
    // Only the display changes, on the record as stored when the action runs: the card's copy
    // may be older than a pairing or an edit.
    SetFavoriteMonitorAction action{record.fingerprint, monitor};
    co_await favorites->dispatch(std::move(action));
}

QCoro::Task<> DeviceListViewNotifier::captureDevice(Device device, std::optional<int> monitor) {
    auto favorites = m_container.readShared<FavoritesProvider>();
    auto send = m_container.readShared<SendProvider>();
    const std::optional<FavoriteDevice> record =
        deviceRecordOf(favorites->state(), device.fingerprint);
    const int captureMode = m_container.read<SettingsProvider>().state().captureMode;
    co_await send->requestCapture(captureMode, record, monitor, device);

    // Not the copy read above: the request may have paired the device (a new record with its
    // pairing id), or the record may have been removed meanwhile, and must stay so.
    SetFavoriteMonitorAction action{device.fingerprint, monitor};
    co_await favorites->dispatch(std::move(action));
}

} // namespace gp
