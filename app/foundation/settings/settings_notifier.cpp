/*
 * Loads the settings from the preferences into the notifier's first state, then carries each
 * change in two steps: await the preference write, then publish a copy of the state with one field
 * replaced. An exception from the write leaves the coroutine before the second step. Watchers hear
 * of a change through setState, which stays silent when the copy equals the current state. The
 * setters touch the notifier again after their await, so it must outlive every setter still
 * running.
 */
#include "foundation/settings/settings_notifier.h"

namespace gp {

// Starts from a default SettingsState and fills it field by field. A field added to the struct but
// not read here would keep its default at each start, whatever the preferences hold.
SettingsState readSettings(const PersistenceService& p) {
    SettingsState s;
    s.deviceName = p.getDeviceName();
    s.port = p.getPort();
    s.multicastScan = p.getMulticastScan();
    s.mdnsScan = p.getMdnsScan();
    s.multicastGroup = p.getMulticastGroup();
    s.multicastPort = p.getMulticastPort();
    s.fullNetScan = p.getFullNetScan();
    s.scanIpRange = p.getScanIpRange();
    s.themeMode = p.getThemeMode();
    s.primaryColor = p.getPrimaryColor();
    s.locale = p.getLocale();
    s.captureMode = p.getCaptureMode();
    s.galleryZoom = p.getGalleryZoom();
    s.autostart = p.getAutostart();
    s.closeToTray = p.getCloseToTray();
    s.saveRemoteCaptures = p.getSaveRemoteCaptures();
    s.includeCursor = p.getIncludeCursor();
    s.previewCaptures = p.getPreviewCaptures();
    s.hideUnpaired = p.getHideUnpaired();
    s.blockUnpaired = p.getBlockUnpaired();
    s.hideDeviceTypes = p.getHideDeviceTypes();
    return s;
}

// The base is built before m_persistence is bound, so the first read goes through the parameter.
// These values enter through the base constructor and not setState, so loading emits no
// stateChanged. Only a reference is kept: the persistence service has to live longer than the
// notifier.
SettingsNotifier::SettingsNotifier(PersistenceService& persistence)
    : StateNotifier<SettingsState>(readSettings(persistence)), m_persistence(persistence) {}

// Each setter copies the state current after its write, so two setters started together both
// keep their change.
#define GP_UPDATE(field, value)                                                                    \
    do {                                                                                           \
        SettingsState next = state();                                                              \
        next.field = value;                                                                        \
        setState(std::move(next));                                                                 \
    } while (0)

// The name is taken by value because the coroutine keeps its own copy across the await; a
// reference could dangle by the time the state is updated.
QCoro::Task<> SettingsNotifier::setDeviceName(QString name) {
    co_await m_persistence.storeDeviceName(name);
    GP_UPDATE(deviceName, name);
}

QCoro::Task<> SettingsNotifier::setPort(int port) {
    // Settled before the write, so the preferences and the state get the same number: 70000 is
    // stored and published as 41283, never as 70000.
    const int value = isValidPort(port) ? port : kDefaultPort;
    co_await m_persistence.storePort(value);
    GP_UPDATE(port, value);
}

QCoro::Task<> SettingsNotifier::setMulticastScan(bool on) {
    co_await m_persistence.storeMulticastScan(on);
    GP_UPDATE(multicastScan, on);
}

QCoro::Task<> SettingsNotifier::setMdnsScan(bool on) {
    co_await m_persistence.storeMdnsScan(on);
    GP_UPDATE(mdnsScan, on);
}

QCoro::Task<> SettingsNotifier::setMulticastGroup(QString group) {
    co_await m_persistence.storeMulticastGroup(group);
    GP_UPDATE(multicastGroup, group);
}

QCoro::Task<> SettingsNotifier::setMulticastPort(std::optional<int> port) {
    // An empty optional skips the check, since dereferencing it would be undefined. A port of 0
    // fails the check and goes on as none, in the write and the state alike.
    if (port && !isValidPort(*port))
        port.reset();
    co_await m_persistence.storeMulticastPort(port);
    GP_UPDATE(multicastPort, port);
}

QCoro::Task<> SettingsNotifier::setFullNetScan(bool on) {
    co_await m_persistence.storeFullNetScan(on);
    GP_UPDATE(fullNetScan, on);
}

QCoro::Task<> SettingsNotifier::setScanIpRange(std::optional<QString> range) {
    co_await m_persistence.storeScanIpRange(range);
    GP_UPDATE(scanIpRange, range);
}

QCoro::Task<> SettingsNotifier::setThemeMode(ThemeMode mode) {
    co_await m_persistence.storeThemeMode(mode);
    GP_UPDATE(themeMode, mode);
}

QCoro::Task<> SettingsNotifier::setPrimaryColor(std::optional<QColor> color) {
    co_await m_persistence.storePrimaryColor(color);
    GP_UPDATE(primaryColor, color);
}

QCoro::Task<> SettingsNotifier::setLocale(std::optional<AppLocale> locale) {
    co_await m_persistence.storeLocale(locale);
    // The macro's first argument names the field and the second is this function's parameter, so
    // this expands to next.locale = locale.
    GP_UPDATE(locale, locale);
}

// Unlike the ports, the mode is stored and published just as given, with no range applied at this
// level.
QCoro::Task<> SettingsNotifier::setCaptureMode(int mode) {
    co_await m_persistence.storeCaptureMode(mode);
    GP_UPDATE(captureMode, mode);
}

QCoro::Task<> SettingsNotifier::setGalleryZoom(int zoom) {
    co_await m_persistence.storeGalleryZoom(zoom);
    GP_UPDATE(galleryZoom, zoom);
}

// Setting the value already held still performs the write; only the notification drops out, inside
// setState.
QCoro::Task<> SettingsNotifier::setAutostart(bool on) {
    co_await m_persistence.storeAutostart(on);
    GP_UPDATE(autostart, on);
}

QCoro::Task<> SettingsNotifier::setCloseToTray(bool on) {
    co_await m_persistence.storeCloseToTray(on);
    GP_UPDATE(closeToTray, on);
}

QCoro::Task<> SettingsNotifier::setSaveRemoteCaptures(bool on) {
    co_await m_persistence.storeSaveRemoteCaptures(on);
    GP_UPDATE(saveRemoteCaptures, on);
}

QCoro::Task<> SettingsNotifier::setPreviewCaptures(bool on) {
    co_await m_persistence.storePreviewCaptures(on);
    GP_UPDATE(previewCaptures, on);
}

QCoro::Task<> SettingsNotifier::setIncludeCursor(bool on) {
    co_await m_persistence.storeIncludeCursor(on);
    GP_UPDATE(includeCursor, on);
}

QCoro::Task<> SettingsNotifier::setBlockUnpaired(bool on) {
    co_await m_persistence.storeBlockUnpaired(on);
    GP_UPDATE(blockUnpaired, on);
}

QCoro::Task<> SettingsNotifier::setHideUnpaired(bool on) {
    co_await m_persistence.storeHideUnpaired(on);
    GP_UPDATE(hideUnpaired, on);
}

QCoro::Task<> SettingsNotifier::setHideDeviceTypes(QList<DeviceType> types) {
    // The list is reduced to bits once, before the await, so the stored number and the one in the
    // state cannot differ.
    const qint64 bits = deviceTypeBits(types);
    co_await m_persistence.storeHideDeviceTypes(bits);
    GP_UPDATE(hideDeviceTypes, bits);
}

// Shares its preference and its field with setHideDeviceTypes, so of two overlapping calls the
// state keeps the bits of the one that resumes last.
QCoro::Task<> SettingsNotifier::setHideDeviceTypeBits(qint64 bits) {
    co_await m_persistence.storeHideDeviceTypes(bits);
    GP_UPDATE(hideDeviceTypes, bits);
}

// readSettings takes no such value into SettingsState, so there is nothing to publish after the
// write.
QCoro::Task<> SettingsNotifier::storeWelcomeCompleted() {
    co_await m_persistence.storeWelcomeCompleted();
}

#undef GP_UPDATE

} // namespace gp
