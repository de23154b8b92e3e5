#pragma once
// The devices tab: how other devices see this machine, and the saved devices for editing,
// deleting and reordering. It rebuilds whenever the saved devices or this machine's
// description change; an edit or a rename goes on after the tab has gone, a delete does not.

#include "foundation/devices/favorites_notifier.h"
#include "screens/devices/device_dialogs.h"
#include "screens/devices/rename_device.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace gp {

// How the list of saved devices sits in the tab.
struct DevicesListLayout {
    bool cards = false; // rows drawn as cards with rounded corners
    double left = 0;
    double right = 0;
    double verticalSpace = 0; // above and below the list
    bool operator==(const DevicesListLayout&) const = default;
};

// Wide windows, and columns that reach their full width, get cards inset from the centred
// column; anything narrower gets flat rows across the full width.
DevicesListLayout devicesListLayout(double windowWidth, double availableWidth);

class DevicesTabViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ownName READ ownName NOTIFY changed FINAL)
    // What a screen reader says of the name: "Other devices see this device as: <name>".
    Q_PROPERTY(QString ownNameSpoken READ ownNameSpoken NOTIFY changed FINAL)
    // One map per saved device, in the stored order: "id", "name", "icon".
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed FINAL)
    Q_PROPERTY(bool hasDevices READ hasDevices NOTIFY changed FINAL)

public:
    struct Dependencies {
        FavoritesNotifier* favorites = nullptr;
        // This machine's description and the name in it (the server's alias, "-" while it is
        // stopped).
        NotifierBase* ownDevice = nullptr;
        std::function<QString()> ownName;
        std::shared_ptr<DeviceDialogs> dialogs;
        // The rename flow (its dialogs are the ones above).
        RenameDevice rename;
    };

    explicit DevicesTabViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QString ownName() const { return m_ownName; }
    QString ownNameSpoken() const;
    QVariantList devices() const;
    bool hasDevices() const { return !m_records.isEmpty(); }

    // {cards, left, right, verticalSpace} for the tab at that width.
    Q_INVOKABLE QVariantMap listLayout(double windowWidth, double availableWidth) const;

    // The views' actions; each runs detached, its failure logged.
    Q_INVOKABLE void edit(int index);
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void rename();

    // The same, awaitable.
    QCoro::Task<> editDevice(int index);
    QCoro::Task<> deleteDevice(int index);
    QCoro::Task<> moveDevice(int from, int to);
    QCoro::Task<> renameDevice();

signals:
    void changed();

private:
    void rebuild();

    Dependencies m_deps;
    QList<FavoriteDevice> m_records;
    QString m_ownName;
};

} // namespace gp
