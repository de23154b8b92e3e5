#pragma once
// The device lists that the capture and devices tabs show: the nearby devices merged with the
// stored ones, split into shown and hidden, stored devices first in the user's order.

#include "discovery/nearby/nearby_devices_state.h"
#include "foundation/models/device.h"
#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace gp {

struct DeviceListView {
    QList<Device> visibleDevices;
    QList<Device> hiddenDevices; // hidden by the settings or by their record; never phones
    QList<FavoriteDevice> favorites;
    bool scanning = false;
    QList<DeviceType> hiddenTypes; // from the "hide_device_types" bit set, in index order

    bool operator==(const DeviceListView&) const = default;

    static constexpr const char* typeName = "DeviceListView";
    static auto fields() {
        using V = DeviceListView;
        return std::make_tuple(field("visibleDevices", &V::visibleDevices),
                               field("hiddenDevices", &V::hiddenDevices),
                               field("favorites", &V::favorites), field("scanning", &V::scanning),
                               field("hiddenTypes", &V::hiddenTypes));
    }
};

DeviceListView buildDeviceListView(const NearbyDevicesState& nearby,
                                   const QList<FavoriteDevice>& favorites, bool hideUnpaired,
                                   qint64 hideDeviceTypes);

// Publishes the view, rebuilt when the nearby devices, the stored devices or the two list
// settings change, and carries the two operations of the device cards.
class DeviceListViewNotifier : public StateNotifier<DeviceListView> {
public:
    explicit DeviceListViewNotifier(ProviderContainer& container);

    // Remembers the display for the stored device of that fingerprint; none clears it.
    QCoro::Task<> setMonitor(FavoriteDevice record, std::optional<int> monitor);
    // Asks the device for a screenshot in the current capture mode (pairing first when it has
    // no pairing), then remembers the display for its stored record, whatever the outcome.
    QCoro::Task<> captureDevice(Device device, std::optional<int> monitor);

private:
    void rebuild();
    void onSettingsChanged();

    ProviderContainer& m_container;
    std::pair<bool, qint64> m_listSettings;
};

struct DeviceListViewProvider {
    using Value = DeviceListViewNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& container) {
        return std::make_shared<DeviceListViewNotifier>(container);
    }
};

} // namespace gp
