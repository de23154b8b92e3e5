#pragma once
// The device dialogs over the root navigator, and the devices tab's view model built from the
// providers: the one place where the device screens meet the container.

#include "screens/devices/add_device_view_model.h"
#include "screens/devices/device_dialogs.h"
#include "screens/devices/look_up_address_view_model.h"
#include "screens/navigation/screen_routes.h"

#include <QObject>

#include <functional>

namespace gp {

class DevicesTabViewModel;
class Navigator;
class ScreenComposition;

// The dialog that edits a saved device, on a navigator.
using EditDeviceDialog =
    std::function<QCoro::Task<std::optional<FavoriteDevice>>(Navigator&, FavoriteDevice)>;

class NavigatorDeviceDialogs final : public DeviceDialogs {
public:
    NavigatorDeviceDialogs(std::shared_ptr<ScreenRoutes> routes, EditDeviceDialog editDialog);

    QCoro::Task<std::optional<FavoriteDevice>> editDevice(FavoriteDevice record) override;
    QCoro::Task<std::optional<QString>> askName(QString title, QString current) override;
    QCoro::Task<std::optional<bool>> confirm(QString title, QString message) override;
    void showError(const QString& message) override;

private:
    std::shared_ptr<ScreenRoutes> m_routes;
    EditDeviceDialog m_editDialog;
};

// A title and one name field: the trimmed text, or none when cancelled.
QCoro::Task<std::optional<QString>> showDeviceNameDialog(Navigator& navigator, QString title,
                                                         QString current);

// Open the dialog over the navigator with its model's dependencies (all but `close`, which
// closes the dialog); each closes itself.
void showAddDeviceDialog(Navigator& navigator, AddDeviceViewModel::Dependencies dependencies);
void showLookUpAddressDialog(Navigator& navigator,
                             LookUpAddressViewModel::Dependencies dependencies);
// The same over the app's providers.
void openAddDeviceDialog(ProviderContainer& container, Navigator& navigator);
void openLookUpAddressDialog(ProviderContainer& container, Navigator& navigator);

DevicesTabViewModel* createDevicesTabViewModel(ProviderContainer& container,
                                               EditDeviceDialog editDialog);

// What the home page makes its devices tabs with, and its "Add" button's action.
class DevicesTabs : public QObject {
    Q_OBJECT
public:
    DevicesTabs(ProviderContainer& container, EditDeviceDialog editDialog,
                QObject* parent = nullptr);

    // A model for one tab view, which owns it: a step after a wait checks that its tab is
    // still there.
    Q_INVOKABLE QObject* create(QObject* tab);
    Q_INVOKABLE void addDevice();

private:
    ProviderContainer& m_container;
    EditDeviceDialog m_editDialog;
};

class AppRoot;
// Hands the root's home page its DevicesTabs (as "devicesTabs"); the page owns it.
void mountDevicesTab(ProviderContainer& container, AppRoot& root, EditDeviceDialog editDialog);

} // namespace gp
