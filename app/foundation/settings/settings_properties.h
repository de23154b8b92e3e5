/*
 * Gives views a read-only window on the settings: no property has a WRITE accessor, so changes are
 * made through SettingsNotifier. A change made there comes back as stateChanged, which
 * onStateChanged turns into the signals of the single fields. The getters read a snapshot held
 * here, and it is always replaced before those signals are emitted.
 */
#pragma once
// The settings as Qt properties for the views: each field with its own change signal, emitted
// only when that field changed. Nullable fields are null variants when unset; the theme mode is
// its name, the locale its language tag.

// moc cannot parse the record mappings; it needs none of them.
#ifndef Q_MOC_RUN
#include "foundation/settings/settings_notifier.h"
#endif

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace gp {

// A further setting needs four matching pieces: the Q_PROPERTY line, a getter, a signal, and a
// comparison in onStateChanged. Forgetting the comparison still compiles, but bindings would then
// never refresh.
class SettingsProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged FINAL)
    Q_PROPERTY(int port READ port NOTIFY portChanged FINAL)
    Q_PROPERTY(bool multicastScan READ multicastScan NOTIFY multicastScanChanged FINAL)
    Q_PROPERTY(bool mdnsScan READ mdnsScan NOTIFY mdnsScanChanged FINAL)
    Q_PROPERTY(QString multicastGroup READ multicastGroup NOTIFY multicastGroupChanged FINAL)
    Q_PROPERTY(QVariant multicastPort READ multicastPort NOTIFY multicastPortChanged FINAL)
    Q_PROPERTY(bool fullNetScan READ fullNetScan NOTIFY fullNetScanChanged FINAL)
    Q_PROPERTY(QVariant scanIpRange READ scanIpRange NOTIFY scanIpRangeChanged FINAL)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged FINAL)
    Q_PROPERTY(QVariant primaryColor READ primaryColor NOTIFY primaryColorChanged FINAL)
    Q_PROPERTY(QVariant locale READ locale NOTIFY localeChanged FINAL)
    Q_PROPERTY(int captureMode READ captureMode NOTIFY captureModeChanged FINAL)
    Q_PROPERTY(int galleryZoom READ galleryZoom NOTIFY galleryZoomChanged FINAL)
    Q_PROPERTY(bool autostart READ autostart NOTIFY autostartChanged FINAL)
    Q_PROPERTY(bool closeToTray READ closeToTray NOTIFY closeToTrayChanged FINAL)
    Q_PROPERTY(
        bool saveRemoteCaptures READ saveRemoteCaptures NOTIFY saveRemoteCapturesChanged FINAL)
    Q_PROPERTY(bool previewCaptures READ previewCaptures NOTIFY previewCapturesChanged FINAL)
    Q_PROPERTY(bool includeCursor READ includeCursor NOTIFY includeCursorChanged FINAL)
    Q_PROPERTY(bool blockUnpaired READ blockUnpaired NOTIFY blockUnpairedChanged FINAL)
    Q_PROPERTY(bool hideUnpaired READ hideUnpaired NOTIFY hideUnpairedChanged FINAL)
    Q_PROPERTY(qint64 hideDeviceTypes READ hideDeviceTypes NOTIFY hideDeviceTypesChanged FINAL)

public:
    // Copies the notifier's current state at once, so the notifier must already hold its loaded
    // settings. It is not owned; parent is the usual QObject owner of this object alone.
    explicit SettingsProperties(SettingsNotifier& notifier, QObject* parent = nullptr);

    QString deviceName() const;
    int port() const;
    bool multicastScan() const;
    bool mdnsScan() const;
    QString multicastGroup() const;
    // QVariant stands in for std::optional, which has no direct counterpart in a Qt property; the
    // same goes for the scan range, colour and locale.
    QVariant multicastPort() const;
    bool fullNetScan() const;
    QVariant scanIpRange() const;
    QString themeMode() const;
    QVariant primaryColor() const;
    QVariant locale() const;
    int captureMode() const;
    int galleryZoom() const;
    bool autostart() const;
    bool closeToTray() const;
    bool saveRemoteCaptures() const;
    bool previewCaptures() const;
    bool includeCursor() const;
    bool blockUnpaired() const;
    bool hideUnpaired() const;
    // One number holding the whole set of types, so a view has to test single bits.
    qint64 hideDeviceTypes() const;

signals:
    // The signals carry no value; a listener calls the getter, which by then returns the new one.
    void deviceNameChanged();
    void portChanged();
    void multicastScanChanged();
    void mdnsScanChanged();
    void multicastGroupChanged();
    void multicastPortChanged();
    void fullNetScanChanged();
    void scanIpRangeChanged();
    void themeModeChanged();
    void primaryColorChanged();
    void localeChanged();
    void captureModeChanged();
    void galleryZoomChanged();
    void autostartChanged();
    void closeToTrayChanged();
    void saveRemoteCapturesChanged();
    void previewCapturesChanged();
    void includeCursorChanged();
    void blockUnpairedChanged();
    void hideUnpairedChanged();
    void hideDeviceTypesChanged();

private:
    // Connected to the notifier's stateChanged in the constructor, and the only place that
    // replaces m_state afterwards.
    void onStateChanged();

    // A guarded pointer: it turns null by itself when the notifier is destroyed first.
    QPointer<SettingsNotifier> m_notifier;
    // The values last announced to the views, and the base for finding which fields differ at the
    // next change.
    SettingsState m_state;
};

} // namespace gp
