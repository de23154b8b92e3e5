#pragma once
// The add-device dialog: the nearby devices that have no saved record yet, in the nearby list's
// order, with a discovery pass started when the dialog opens; a row asks that device to pair.

#include "foundation/models/device.h"
#include "foundation/providers/notifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace gp {

// The dialog's distance from the window's edges: {horizontal, vertical}.
QVariantMap addDeviceDialogInsets(double windowHeight);

class AddDeviceViewModel : public QObject {
    Q_OBJECT
    // One map per unpaired nearby device: "alias", "icon".
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed FINAL)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed FINAL)

public:
    struct Dependencies {
        // Either changing rebuilds the rows.
        NotifierBase* nearby = nullptr;
        NotifierBase* favorites = nullptr;
        std::function<QList<Device>()> nearbyDevices;
        std::function<QList<FavoriteDevice>()> savedDevices;
        std::function<bool()> scanning;
        // The plain discovery pass, and the forced one of the scan button; started, not awaited.
        std::function<void()> startScan;
        std::function<void()> scanNow;
        // Closes this dialog.
        std::function<void()> close;
        // Pairing without the confirmation sheet; goes on after the dialog has gone.
        std::function<QCoro::Task<>(Device)> pair;
        std::function<void()> openLookUp;
    };

    explicit AddDeviceViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QVariantList devices() const;
    bool scanning() const { return m_scanning; }

    Q_INVOKABLE QVariantMap insets(double windowHeight) const {
        return addDeviceDialogInsets(windowHeight);
    }
    // After the dialog's first frame.
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh() { m_deps.scanNow(); }
    Q_INVOKABLE void pairWith(int index);
    Q_INVOKABLE void lookUp();

signals:
    void changed();

private:
    void rebuild();

    Dependencies m_deps;
    QList<Device> m_devices;
    bool m_scanning = false;
};

} // namespace gp
