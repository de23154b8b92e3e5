/*
 * Offers the nearby devices that have no saved record and starts pairing with the one picked.
 * rebuild runs at construction and on each state change of the two source notifiers, storing the
 * filtered list and the scanning flag that the view then reads. Everything outside the model is
 * reached through the callbacks in Dependencies.
 */
#include "screens/devices/add_device_view_model.h"

#include "foundation/async.h"
#include "screens/devices/device_type_icon.h"

namespace gp {

QVariantMap addDeviceDialogInsets(double windowHeight) {
    // The height must exceed 500 for the wide inset: 501 gives 80, 500 gives 24.
    return {{QStringLiteral("horizontal"), 40.0},
            {QStringLiteral("vertical"), windowHeight > 500 ? 80.0 : 24.0}};
}

AddDeviceViewModel::AddDeviceViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    // Either notifier may be null; its changes then simply trigger no rebuild.
    for (NotifierBase* source : {m_deps.nearby, m_deps.favorites})
        if (source)
            connect(source, &NotifierBase::stateChanged, this, &AddDeviceViewModel::rebuild);
    rebuild();
}

void AddDeviceViewModel::rebuild() {
    const QList<FavoriteDevice> saved = m_deps.savedDevices();
    m_devices.clear();
    for (const Device& device : m_deps.nearbyDevices()) {
        // Matched by fingerprint, so a saved device stays out of the list even if its alias has
        // changed.
        const bool known = std::any_of(saved.cbegin(), saved.cend(), [&](const auto& record) {
            return record.fingerprint == device.fingerprint;
        });
        if (!known)
            m_devices << device;
    }
    m_scanning = m_deps.scanning();
    emit changed();
}

QVariantList AddDeviceViewModel::devices() const {
    QVariantList rows;
    for (const Device& device : m_devices)
        rows << QVariantMap{{QStringLiteral("alias"), device.alias},
                            {QStringLiteral("icon"), deviceTypeIcon(device.deviceType)}};
    return rows;
}

void AddDeviceViewModel::start() {
    m_deps.startScan();
}

void AddDeviceViewModel::pairWith(int index) {
    // The index counts rows of m_devices, which a rebuild may have shortened since the view drew
    // them.
    if (index < 0 || index >= m_devices.size())
        return;
    const Device device = m_devices[index];
    // The dialog (and this model) may go as it closes: take what the request needs first.
    auto pair = m_deps.pair;
    m_deps.close();
    runDetached(pair(device), QStringLiteral("Pairing from the add dialog failed"),
                QStringLiteral("DevicesTab"));
}

void AddDeviceViewModel::lookUp() {
    // Copied before closing for the same reason as in pairWith.
    auto openLookUp = m_deps.openLookUp;
    m_deps.close();
    openLookUp();
}

} // namespace gp
