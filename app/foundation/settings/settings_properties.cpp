/*
 * Mirrors the notifier's state in a private snapshot and serves every getter from it. When the
 * notifier reports a change, onStateChanged swaps the snapshot first and then emits a signal for
 * each field that differs from the previous one. Getters never reach into the notifier, so they go
 * on answering with the last known values after it is destroyed.
 */
#include "foundation/settings/settings_properties.h"

namespace gp {

SettingsProperties::SettingsProperties(SettingsNotifier& notifier, QObject* parent)
    : QObject(parent), m_notifier(&notifier), m_state(notifier.state()) {
    // The snapshot is already filled at this point, so the first values can be read without
    // waiting for a signal. With this object as receiver, Qt drops the connection when either side
    // is destroyed.
    connect(&notifier, &NotifierBase::stateChanged, this, &SettingsProperties::onStateChanged);
}

QString SettingsProperties::deviceName() const {
    const auto& s = m_state;
    return s.deviceName;
}

int SettingsProperties::port() const {
    const auto& s = m_state;
    return s.port;
}

bool SettingsProperties::multicastScan() const {
    const auto& s = m_state;
    return s.multicastScan;
}

bool SettingsProperties::mdnsScan() const {
    const auto& s = m_state;
    return s.mdnsScan;
}

QString SettingsProperties::multicastGroup() const {
    const auto& s = m_state;
    return s.multicastGroup;
}

// Unset comes out as an invalid QVariant rather than as 0, so a view can tell "no port" from a
// number.
QVariant SettingsProperties::multicastPort() const {
    const auto& s = m_state;
    return s.multicastPort ? QVariant(*s.multicastPort) : QVariant();
}

bool SettingsProperties::fullNetScan() const {
    const auto& s = m_state;
    return s.fullNetScan;
}

QVariant SettingsProperties::scanIpRange() const {
    const auto& s = m_state;
    return s.scanIpRange ? QVariant(*s.scanIpRange) : QVariant();
}

// Converted at each read; the snapshot keeps the enum, and onStateChanged compares that instead of
// the text.
QString SettingsProperties::themeMode() const {
    const auto& s = m_state;
    return enumName(s.themeMode);
}

QVariant SettingsProperties::primaryColor() const {
    const auto& s = m_state;
    return s.primaryColor ? QVariant(*s.primaryColor) : QVariant();
}

// The optional is tested first because only a chosen locale has a tag; none gives an invalid
// QVariant, not an empty string.
QVariant SettingsProperties::locale() const {
    const auto& s = m_state;
    return s.locale ? QVariant(localeLanguageTag(*s.locale)) : QVariant();
}

int SettingsProperties::captureMode() const {
    const auto& s = m_state;
    return s.captureMode;
}

int SettingsProperties::galleryZoom() const {
    const auto& s = m_state;
    return s.galleryZoom;
}

bool SettingsProperties::autostart() const {
    const auto& s = m_state;
    return s.autostart;
}

bool SettingsProperties::closeToTray() const {
    const auto& s = m_state;
    return s.closeToTray;
}

bool SettingsProperties::saveRemoteCaptures() const {
    const auto& s = m_state;
    return s.saveRemoteCaptures;
}

bool SettingsProperties::previewCaptures() const {
    const auto& s = m_state;
    return s.previewCaptures;
}

bool SettingsProperties::includeCursor() const {
    const auto& s = m_state;
    return s.includeCursor;
}

bool SettingsProperties::blockUnpaired() const {
    const auto& s = m_state;
    return s.blockUnpaired;
}

bool SettingsProperties::hideUnpaired() const {
    const auto& s = m_state;
    return s.hideUnpaired;
}

qint64 SettingsProperties::hideDeviceTypes() const {
    const auto& s = m_state;
    return s.hideDeviceTypes;
}

void SettingsProperties::onStateChanged() {
    // The QPointer becomes null once the notifier is gone, and then the last snapshot stays in
    // place.
    if (!m_notifier)
        return;
    // A full copy, because the next line overwrites the values the comparisons below need.
    const SettingsState old = m_state;
    // Replaced before any signal goes out: if name and port change together, a slot on
    // deviceNameChanged that reads port() already gets the new port.
    m_state = m_notifier->state();
    if (old.deviceName != m_state.deviceName)
        emit deviceNameChanged();
    // When only the port goes from 41283 to 5000, this is the one test that passes, so bindings on
    // the other properties are not evaluated again.
    if (old.port != m_state.port)
        emit portChanged();
    if (old.multicastScan != m_state.multicastScan)
        emit multicastScanChanged();
    if (old.mdnsScan != m_state.mdnsScan)
        emit mdnsScanChanged();
    if (old.multicastGroup != m_state.multicastGroup)
        emit multicastGroupChanged();
    // Optionals compare by presence as well as by value, so going from none to a port, or back,
    // counts as a change.
    if (old.multicastPort != m_state.multicastPort)
        emit multicastPortChanged();
    if (old.fullNetScan != m_state.fullNetScan)
        emit fullNetScanChanged();
    if (old.scanIpRange != m_state.scanIpRange)
        emit scanIpRangeChanged();
    if (old.themeMode != m_state.themeMode)
        emit themeModeChanged();
    if (old.primaryColor != m_state.primaryColor)
        emit primaryColorChanged();
    if (old.locale != m_state.locale)
        emit localeChanged();
    if (old.captureMode != m_state.captureMode)
        emit captureModeChanged();
    if (old.galleryZoom != m_state.galleryZoom)
        emit galleryZoomChanged();
    if (old.autostart != m_state.autostart)
        emit autostartChanged();
    if (old.closeToTray != m_state.closeToTray)
        emit closeToTrayChanged();
    if (old.saveRemoteCaptures != m_state.saveRemoteCaptures)
        emit saveRemoteCapturesChanged();
    if (old.previewCaptures != m_state.previewCaptures)
        emit previewCapturesChanged();
    if (old.includeCursor != m_state.includeCursor)
        emit includeCursorChanged();
    if (old.blockUnpaired != m_state.blockUnpaired)
        emit blockUnpairedChanged();
    if (old.hideUnpaired != m_state.hideUnpaired)
        emit hideUnpairedChanged();
    // A field without such a test would change in the snapshot while views bound to it kept
    // showing the old value.
    if (old.hideDeviceTypes != m_state.hideDeviceTypes)
        emit hideDeviceTypesChanged();
}

} // namespace gp
