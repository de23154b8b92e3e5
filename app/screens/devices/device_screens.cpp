/*
 * Binds the device dialogs and the devices tab to the providers and the root navigator. For a
 * dialog, an open function fills a struct of callbacks from the providers, a show function adds
 * the close callback and builds the view model, and openWithModel creates the popup that owns that
 * model. The tab's view model is built from callbacks in the same way but belongs to its tab. The
 * callbacks hold the container and the notifiers by reference, so these must outlive the view
 * models.
 */
#include "screens/devices/device_screens.h"

#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/scan/scan_service.h"
#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/settings/settings_notifier.h"
#include "peer_link/requests/request_providers.h"
#include "peer_link/server/own_device.h"
#include "peer_link/server/server_notifier.h"
#include "screens/devices/add_device_view_model.h"
#include "screens/devices/devices_tab_view_model.h"
#include "screens/devices/look_up_address_view_model.h"
#include "screens/dialogs/dialogs.h"
#include "screens/root/app_root.h"

#include <QQmlEngine>

namespace gp {

namespace {
const QString kLogger = QStringLiteral("DevicesTab");

QUrl deviceView(const char* name) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/devices/") +
                QString::fromLatin1(name));
}

// Closes the popup that the holder names, if it is still there.
std::function<void()> closer(std::shared_ptr<QPointer<QObject>> popup) {
    // The shared holder allows this callback to exist before the popup does: the model needs it at
    // construction, and the popup needs the model. The holder is empty until openWithModel fills
    // it, and becomes null again when the popup is destroyed; a call then does nothing.
    return [popup] {
        if (*popup)
            QMetaObject::invokeMethod(popup->data(), "close");
    };
}

// Creates the popup around its model, which it then owns, and opens it as a route.
QObject* openWithModel(Navigator& navigator, const char* view, QObject* model,
                       const std::shared_ptr<QPointer<QObject>>& holder) {
    // Owns the model until the popup can, so an exception from createPopup still deletes it.
    std::unique_ptr<QObject> owned(model);
    QObject* popup = navigator.createPopup(
        deviceView(view), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model)}});
    // From here the popup deletes the model as its child.
    owned.release()->setParent(popup);
    *holder = popup;
    // The pointers are passed as parameters, not captured: a coroutine keeps its parameters in its
    // own frame, while captures would vanish with the temporary lambda at the first suspension.
    runDetached(
        [](QPointer<Navigator> on, QPointer<QObject> shown) -> QCoro::Task<> {
            if (!on || !shown)
                co_return;
            // The route's result is not used; waiting for it lets a failure reach the log.
            auto route = on->showPopup(shown);
            co_await std::move(route);
        }(&navigator, popup),
        QStringLiteral("A device dialog failed"), kLogger);
    // Returned without waiting for the route to end, so the caller can still connect to the popup.
    return popup;
}

QCoro::Task<> startSmartScan(ProviderContainer& c, bool settingsChange) {
    // The scan's task is a named local, not a temporary inside the co_await.
    auto scan = c.read<ScanProvider>().smartScan(settingsChange);
    co_await std::move(scan);
}
} // namespace

// Keeps the routes, not a navigator, so each dialog uses the navigator that is current when it is
// asked for.
NavigatorDeviceDialogs::NavigatorDeviceDialogs(std::shared_ptr<ScreenRoutes> routes,
                                               EditDeviceDialog editDialog)
    : m_routes(std::move(routes)), m_editDialog(std::move(editDialog)) {}

QCoro::Task<std::optional<FavoriteDevice>>
NavigatorDeviceDialogs::editDevice(FavoriteDevice record) {
    const QPointer<Navigator> navigator = m_routes->navigator;
    // No navigator gives the same answer as a cancelled dialog, and the caller then saves nothing.
    if (!navigator)
        co_return std::nullopt;
    auto edited = m_editDialog(*navigator, std::move(record));
    co_return co_await std::move(edited);
}

QCoro::Task<std::optional<QString>> NavigatorDeviceDialogs::askName(QString title,
                                                                    QString current) {
    const QPointer<Navigator> navigator = m_routes->navigator;
    if (!navigator)
        co_return std::nullopt;
    auto named = showDeviceNameDialog(*navigator, std::move(title), std::move(current));
    co_return co_await std::move(named);
}

QCoro::Task<std::optional<bool>> NavigatorDeviceDialogs::confirm(QString title, QString message) {
    const QPointer<Navigator> navigator = m_routes->navigator;
    // None means that the question was not asked; deleteDevice treats it like a refusal.
    if (!navigator)
        co_return std::nullopt;
    auto answered = showConfirmDialog(*navigator, std::move(title), std::move(message));
    co_return co_await std::move(answered);
}

void NavigatorDeviceDialogs::showError(const QString& message) {
    // Without a place for notices the message is dropped.
    if (m_routes->notices)
        showErrorSnackBar(*m_routes->notices, message);
}

QCoro::Task<std::optional<QString>> showDeviceNameDialog(Navigator& navigator, QString title,
                                                         QString current) {
    QObject* dialog = navigator.createPopup(
        deviceView("DeviceNameDialog.qml"),
        {{QStringLiteral("title"), title}, {QStringLiteral("currentName"), current}});
    auto shown = navigator.showPopup(dialog);
    // The navigator reference is not used after this wait, so it only has to be valid up to here.
    const RouteResult result = co_await std::move(shown);
    if (!result)
        co_return std::nullopt;
    // A confirmed blank field gives an empty string, not none: "  " becomes "". Callers that need
    // a name must check for both.
    co_return result->toString().trimmed();
}

void showAddDeviceDialog(Navigator& navigator, AddDeviceViewModel::Dependencies deps) {
    auto holder = std::make_shared<QPointer<QObject>>();
    // Must be set before the model is built, because the dependencies are moved into it.
    deps.close = closer(holder);
    auto* model = new AddDeviceViewModel(std::move(deps));
    // The model now belongs to the popup. The start call below is queued on the model, so Qt drops
    // it if the model is destroyed first.
    openWithModel(navigator, "AddDeviceDialog.qml", model, holder);
    // After the dialog's first frame.
    QMetaObject::invokeMethod(model, &AddDeviceViewModel::start, Qt::QueuedConnection);
}

void showLookUpAddressDialog(Navigator& navigator, LookUpAddressViewModel::Dependencies deps) {
    auto holder = std::make_shared<QPointer<QObject>>();
    deps.close = closer(holder);
    auto* model = new LookUpAddressViewModel(std::move(deps));
    QObject* popup = openWithModel(navigator, "LookUpAddressDialog.qml", model, holder);
    // Connected by signal name because the popup is known here only as a QObject. It marks the
    // model as closed, so a look-up still running when the user dismisses the dialog does not lead
    // to pairing.
    QObject::connect(popup, SIGNAL(closed()), model, SLOT(dialogClosed()));
}

void openAddDeviceDialog(ProviderContainer& c, Navigator& navigator) {
    AddDeviceViewModel::Dependencies deps;
    NearbyDevicesNotifier& nearby = c.read<NearbyDevicesProvider>();
    FavoritesNotifier& favorites = c.read<FavoritesProvider>();
    deps.nearby = &nearby;
    deps.favorites = &favorites;
    // Each call reads the state afresh, so the model gets the current devices and not those from
    // when the dialog opened.
    deps.nearbyDevices = [&nearby] { return nearby.state().devices.values(); };
    deps.savedDevices = [&favorites] { return favorites.state(); };
    deps.scanning = [&nearby] { return nearby.state().scanningNow; };
    deps.startScan = [&c] {
        runDetached(startSmartScan(c, false), QStringLiteral("The scan failed"), kLogger);
    };
    deps.scanNow = [&c] {
        runDetached(c.read<ScanProvider>().scanNow(), QStringLiteral("The scan failed"), kLogger);
    };
    deps.pair = [&c](Device device) {
        return c.read<SendProvider>().sendPairRequest(std::move(device), false);
    };
    // The navigator is guarded because this runs on a later click, when it may be gone.
    deps.openLookUp = [&c, on = QPointer<Navigator>(&navigator)] {
        if (on)
            openLookUpAddressDialog(c, *on);
    };
    showAddDeviceDialog(navigator, std::move(deps));
}

void openLookUpAddressDialog(ProviderContainer& c, Navigator& navigator) {
    LookUpAddressViewModel::Dependencies deps;
    // Read on each call, so a changed port setting applies to the next look-up without reopening
    // the dialog.
    deps.portSetting = [&c] { return c.read<SettingsProvider>().state().port; };
    deps.fetchDeviceInfo = [&c](QString ip, int port) {
        return c.read<DeviceProbeProvider>().lookUpDevice(std::move(ip), port);
    };
    deps.pair = [&c](Device device) {
        return c.read<SendProvider>().sendPairRequest(std::move(device), true);
    };
    showLookUpAddressDialog(navigator, std::move(deps));
}

DevicesTabViewModel* createDevicesTabViewModel(ProviderContainer& c, EditDeviceDialog editDialog) {
    // One dialogs object serves both the tab's own actions and the rename flow.
    auto dialogs =
        std::make_shared<NavigatorDeviceDialogs>(c.readShared<ScreenRoutesProvider>(), editDialog);
    SettingsNotifier& settings = c.read<SettingsProvider>();
    OwnDeviceNotifier& own = c.read<OwnDeviceProvider>();
    DevicesTabViewModel::Dependencies deps;
    deps.favorites = &c.read<FavoritesProvider>();
    deps.ownDevice = &own;
    deps.ownName = [&own] { return own.state().alias; };
    deps.dialogs = dialogs;
    // An alias into the dependencies, filled in place; it must not be used after they are moved
    // into the model below.
    RenameDevice& rename = deps.rename;
    rename.dialogs = dialogs;
    rename.deviceName = [&settings] { return settings.state().deviceName; };
    rename.port = [&settings] { return settings.state().port; };
    rename.setDeviceName = [&settings](QString name) {
        return settings.setDeviceName(std::move(name));
    };
    rename.setPort = [&settings](int port) { return settings.setPort(port); };
    rename.restartServer = [&c](QString alias, int port) {
        return c.read<ServerProvider>().restartServer(std::move(alias), port);
    };
    rename.clearNearbyDevices = [&c] { c.read<NearbyDevicesProvider>().clearNearbyDevices(); };
    // Passes true for settingsChange, where the add dialog's scan passes false.
    rename.startScan = [&c] {
        runDetached(startSmartScan(c, true), QStringLiteral("The scan failed"), kLogger);
    };
    // Has no parent yet, so the caller must take ownership, as DevicesTabs::create does.
    return new DevicesTabViewModel(std::move(deps));
}

DevicesTabs::DevicesTabs(ProviderContainer& container, EditDeviceDialog editDialog, QObject* parent)
    : QObject(parent), m_container(container), m_editDialog(std::move(editDialog)) {}

QObject* DevicesTabs::create(QObject* tab) {
    DevicesTabViewModel* model = createDevicesTabViewModel(m_container, m_editDialog);
    model->setParent(tab);
    // An object returned from an invokable method can otherwise fall to the QML engine's garbage
    // collector; the tab alone decides the model's lifetime.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void DevicesTabs::addDevice() {
    // Looked up on every click; without a navigator the button does nothing.
    if (Navigator* navigator = m_container.read<ScreenRoutesProvider>().navigator)
        openAddDeviceDialog(m_container, *navigator);
}

void mountDevicesTab(ProviderContainer& container, AppRoot& root, EditDeviceDialog editDialog) {
    // Found by its objectName; a root without an item or without that page is left as it is.
    QQuickItem* home = root.rootItem()
                           ? root.rootItem()->findChild<QQuickItem*>(QStringLiteral("homePage"))
                           : nullptr;
    if (!home)
        return;
    // The page is the parent, so this object lives as long as the page that uses it.
    auto* tabs = new DevicesTabs(container, std::move(editDialog), home);
    home->setProperty("devicesTabs", QVariant::fromValue<QObject*>(tabs));
}

} // namespace gp
