/*
 * Connects the settings, about, licence and welcome pages to the services of the provider
 * container and puts them on screen. Two functions gather the dependencies as callbacks, most of
 * which look their service up only when called. A page is then either pushed as a route of its
 * own, with its model as its child, or made by the home page through a `SettingsPages` object. The
 * callbacks hold the container by reference, so it has to outlive the pages, while the root,
 * navigator and notices are checked on use because they may be gone. Work that nobody waits for
 * runs detached and logs its failure.
 */
#include "screens/settings/settings_mount.h"

#include "discovery/nearby/nearby_devices_provider.h"
#include "discovery/scan/scan_service.h"
#include "foundation/async.h"
#include "foundation/autostart/autostart.h"
#include "foundation/devices/app_version.h"
#include "foundation/host/host_handles.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/theme/dynamic_colors.h"
#include "foundation/utils/system_opener.h"
#include "foundation/window/main_window.h"
#include "gallery/store/gallery_notifier.h"
#include "peer_link/server/server_notifier.h"
#include "screens/about/licenses_view_model.h"
#include "screens/devices/device_edit_dialog.h"
#include "screens/devices/device_screens.h"
#include "screens/kit/view_kit.h"
#include "screens/navigation/screen_routes.h"
#include "screens/network_log/network_log_screen.h"
#include "screens/notices/notice_host.h"
#include "screens/root/app_root.h"
#include "screens/root/system_brightness.h"
#include "screens/screen_composition.h"
#include "screens/settings/settings_screens.h"
#include "screens/welcome/welcome_view_model.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace gp {

namespace {

const QString kSettingsMountLogger = QStringLiteral("Settings");
const QString kViews = QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/");

// Keeps the restart queue in the container, so settings pages opened side by side wait for each
// other's restarts instead of each having a queue of its own.
struct RestartTurnsProvider {
    using Value = RestartTurns;
    static std::shared_ptr<Value> create(ProviderContainer&) { return makeRestartTurns(); }
};

// Returns at once; a page that fails to open is only logged. The address is moved into the
// coroutine's frame as a parameter, so it outlives this call.
void openUrl(QString url) {
    runDetached(
        [](QString address) -> QCoro::Task<> {
            auto opened = openWithSystem(std::move(address));
            co_await std::move(opened);
        }(std::move(url)),
        QStringLiteral("Opening a web page failed"), kSettingsMountLogger);
}

QCoro::Task<> startSettingsScan(ProviderContainer& c) {
    auto scan = c.read<ScanProvider>().smartScan(true);
    co_await std::move(scan);
}

// Creates a page from its view with the kit and `properties`; null (logged) on failure.
QQuickItem* createView(QQmlEngine& engine, ViewKit& kit, const QString& view,
                       QVariantMap properties) {
    // A component from a bundled `qrc:` address loads synchronously, so not being ready here means
    // an error and not a load still under way.
    QQmlComponent component(&engine, QUrl(kViews + view));
    if (!component.isReady()) {
        Logger::get(kSettingsMountLogger).warning(QStringLiteral("The page ") + view +
                                     QStringLiteral(" could not be loaded: ") +
                                     component.errorString());
        return nullptr;
    }
    // The kit goes in as an initial property, so the page's bindings find it on their first
    // evaluation.
    properties.insert(QStringLiteral("kit"), QVariant::fromValue<QObject*>(&kit));
    // The cast also gives null when the view's root element is not a visual item.
    auto* page = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
    if (!page)
        Logger::get(kSettingsMountLogger).warning(QStringLiteral("The page ") + view +
                                     QStringLiteral(" could not be created: ") +
                                     component.errorString());
    return page;
}

// Pushes a page whose model it then owns; the model goes with a page that could not be made
// (then null).
QQuickItem* pushWithModel(Navigator& navigator, const QString& view, QObject* model,
                   QVariantMap properties = {}, std::optional<PageTransition> transition = {}) {
    // Holds the model until a page exists to own it; the early return below deletes it.
    std::unique_ptr<QObject> owned(model);
    properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(model));
    properties.insert(QStringLiteral("navigator"), QVariant::fromValue<QObject*>(&navigator));
    QQuickItem* page = createView(navigator.engine(), navigator.kit(), view, properties);
    if (!page)
        return nullptr;
    // The model becomes the page's child only after the page is made, and is destroyed with it.
    owned.release()->setParent(page);
    // Keeps the QML engine's garbage collector away from the model, whose life is tied to the
    // page.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    // The push runs detached because its task lasts as long as the route. The caller gets the page
    // right away and never the route's result.
    runDetached(
        [](QPointer<Navigator> on, QQuickItem* shown,
           std::optional<PageTransition> style) -> QCoro::Task<> {
            if (!on)
                co_return;
            auto route = on->pushPage(shown, style);
            co_await std::move(route);
        }(&navigator, page, transition),
        QStringLiteral("Pushing a page failed"), kSettingsMountLogger);
    return page;
}

} // namespace

// Everything the settings page may call, bound to the container. The settings and server notifiers
// are captured by reference, so they too must outlive the page's model.
SettingsViewModel::Dependencies settingsDependencies(ProviderContainer& c, QPointer<AppRoot> root) {
    SettingsNotifier& settings = c.read<SettingsProvider>();
    ServerNotifier& server = c.read<ServerProvider>();
    const std::shared_ptr<ScreenRoutes> routes = c.readShared<ScreenRoutesProvider>();
    SettingsViewModel::Dependencies deps;
    deps.settings = &settings;
    deps.server = &server;
    deps.serverRunning = [&server] { return server.state().has_value(); };
    deps.locales = &localeSettings();
    // Only the scheme at this moment; later changes reach the model through
    // `followingSystemAccent`.
    if (const std::optional<DynamicColors>& dynamic = c.read<DynamicColorsProvider>())
        deps.dynamicPrimary = dynamic->scheme.primary;
    deps.dialogs = std::make_shared<NavigatorDeviceDialogs>(routes, showDeviceEditDialog);

    ServerRestart& restart = deps.restart;
    restart.turns = c.readShared<RestartTurnsProvider>();
    // The name and port are read when called and not now: a restart that waited its turn must see
    // what the one before it stored.
    restart.deviceName = [&settings] { return settings.state().deviceName; };
    restart.port = [&settings] { return settings.state().port; };
    restart.setDeviceName = [&settings](QString name) {
        return settings.setDeviceName(std::move(name));
    };
    restart.setPort = [&settings](int port) { return settings.setPort(port); };
    restart.restartServer = [&server](QString alias, int port) {
        return server.restartServer(std::move(alias), port);
    };
    restart.clearNearbyDevices = [&c] { c.read<NearbyDevicesProvider>().clearNearbyDevices(); };
    restart.restartMulticast = [&c]() -> QCoro::Task<> {
        auto restarted = c.read<ScanProvider>().restartMulticast();
        co_await std::move(restarted);
    };
    // Detached, so a restart counts as finished without waiting for the scan it starts.
    restart.startScan = [&c] {
        runDetached(startSettingsScan(c), QStringLiteral("The scan failed"), kSettingsMountLogger);
    };

    deps.openNetworkSettings = [&c] { return openNetworkSettingsDialog(c); };
    deps.openLanguage = [&c] { openLanguageDialog(c); };
    deps.openAccentColor = [&c] {
        // The container is passed as a parameter so that the reference lives in the coroutine's
        // frame; the lambda returns before the dialog closes.
        runDetached(
            [](ProviderContainer& container) -> QCoro::Task<> {
                auto shown = openAccentColorDialog(container);
                co_await std::move(shown);
            }(c),
            QStringLiteral("The accent colour dialog failed"), kSettingsMountLogger);
    };
    deps.openNetworkLog = [&c] { openNetworkLogPage(c); };
    deps.setAutostartEnabled = [&c](bool on) {
        return setAutostartEnabled(HostChannel(c.read<HostHandlesProvider>().messenger), on);
    };
    deps.timers = systemTimerFactory();
    // The root and its model are checked at each call, as this may run after the root has gone.
    deps.syncBrightness = [&c, root] {
        if (root && root->model())
            syncSystemBrightness(*root->model(), c.read<MainWindowProvider>());
    };
    // The welcome services are taken from the composition on each call, and without a navigator,
    // root or composition nothing happens.
    deps.showWelcome = [routes, root] {
        if (!routes->navigator || !root || !root->composition())
            return;
        runDetached(
            [](QPointer<Navigator> on, WelcomeServices services) -> QCoro::Task<> {
                // Checked again inside the coroutine, which holds only a guarded pointer to the
                // navigator.
                if (!on)
                    co_return;
                auto shown = showWelcomeAgain(*on, std::move(services));
                co_await std::move(shown);
            }(routes->navigator, root->composition()->welcomeServices()),
            QStringLiteral("The welcome pages failed"), kSettingsMountLogger);
    };
    deps.openUrl = openUrl;
    // The notice host is looked up when an error occurs; without one the message is dropped.
    deps.showError = [routes](QString message) {
        if (routes->notices)
            showErrorSnackBar(*routes->notices, message);
    };
    deps.purgeOldTrash = [&c] {
        runDetached(c.read<GalleryProvider>().purgeOldTrash(),
                    QStringLiteral("Purging the trash failed"), kSettingsMountLogger);
    };
    return deps;
}

AboutViewModel::Dependencies aboutDependencies(ProviderContainer& c, QPointer<AppRoot> root) {
    const std::shared_ptr<ScreenRoutes> routes = c.readShared<ScreenRoutesProvider>();
    AboutViewModel::Dependencies deps;
    deps.locales = &localeSettings();
    deps.version = c.read<AppVersionProvider>();
    // The ratio is read once, when the page is made, and is 1.0 while there is no window.
    deps.devicePixelRatio =
        root && root->window() ? root->window()->effectiveDevicePixelRatio() : 1.0;
    deps.now = [] { return QDateTime::currentDateTime(); };
    deps.openUrl = openUrl;
    deps.openLicenses = [routes] {
        if (routes->navigator)
            showLicensesPage(*routes->navigator);
    };
    return deps;
}

void showLicensesPage(Navigator& navigator) {
    // The model's close callback needs the page, and the page needs the model, so the callback
    // gets a holder that is filled after the push. Closing by the page itself removes this route
    // even when another lies above it.
    auto holder = std::make_shared<QPointer<QObject>>();
    auto* model = new LicensesViewModel([holder, on = QPointer<Navigator>(&navigator)] {
        if (on && *holder)
            on->closeRoute(holder->data());
    });
    *holder = pushWithModel(navigator, QStringLiteral("about/LicensesPage.qml"), model);
}

// Shows the welcome pages as a route and answers its result: true when the pages were finished,
// none when the page could not be made. The model's finish callback closes the route through the
// holder, which stays empty until the page exists.
QCoro::Task<RouteResult> showWelcomeAgain(Navigator& navigator, WelcomeServices services) {
    auto holder = std::make_shared<QPointer<QObject>>();
    const QPointer<Navigator> on(&navigator);
    auto model = std::make_unique<WelcomeViewModel>(
        std::move(services), [holder, on]() -> QCoro::Task<> {
            // This page's own route: the settings page that opened it may be gone, and another
            // route may lie above it.
            if (on && *holder)
                on->closeRoute(holder->data(), QVariant(true));
            co_return;
        });
    QQuickItem* page = createView(navigator.engine(), navigator.kit(),
                                  QStringLiteral("welcome/WelcomePage.qml"),
                                  {{QStringLiteral("viewModel"),
                                    QVariant::fromValue<QObject*>(model.get())}});
    // The model is still held by `model` here and is deleted on this return.
    if (!page)
        co_return std::nullopt;
    // From here the page owns the model, and the QML engine must not collect it.
    QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
    model.release()->setParent(page);
    *holder = page;
    // Completes when the route closes, whether by the finish callback or in another way.
    auto route = navigator.pushPage(page, PageTransition::fade);
    co_return co_await std::move(route);
}

namespace {

// The page's accent entry follows the desktop's accent colour while the page lives.
SettingsViewModel* followingSystemAccent(SettingsViewModel* model) {
    // The model is the connection's context, so the connection ends with the model and the
    // captured pointer is not used after that. When the desktop no longer offers colours the model
    // is told none.
    QObject::connect(&systemAccent(), &SystemAccent::colorsChanged, model, [model] {
        const std::optional<DynamicColors>& dynamic = systemAccent().colors();
        model->setDynamicPrimary(dynamic ? std::optional(dynamic->scheme.primary)
                                         : std::nullopt);
    });
    return model;
}

} // namespace

SettingsPages::SettingsPages(ProviderContainer& container, AppRoot& root, QObject* parent)
    : QObject(parent), m_container(container), m_root(&root) {}

// The model is a child of the view that asks for it and goes with that view. C++ ownership is set
// explicitly because the pointer is handed out as a plain return value, which the QML engine might
// otherwise take over.
QObject* SettingsPages::createSettings(QObject* view) {
    auto* model = followingSystemAccent(
        new SettingsViewModel(settingsDependencies(m_container, m_root), view));
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

QObject* SettingsPages::createAbout(QObject* view) {
    auto* model = new AboutViewModel(aboutDependencies(m_container, m_root), view);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The settings page as a route of its own, marked "standalone". The model is built only when there
// is a navigator; without one the call does nothing.
void pushSettingsPage(ProviderContainer& c, AppRoot& root) {
    if (Navigator* navigator = root.navigation())
        pushWithModel(*navigator, QStringLiteral("settings/SettingsPage.qml"),
                      followingSystemAccent(new SettingsViewModel(settingsDependencies(c, &root))),
                      {{QStringLiteral("standalone"), true}});
}

// The same for the about page, whose model does not follow the system accent.
void pushAboutPage(ProviderContainer& c, AppRoot& root) {
    if (Navigator* navigator = root.navigation())
        pushWithModel(*navigator, QStringLiteral("about/AboutPage.qml"),
                      new AboutViewModel(aboutDependencies(c, &root)),
                      {{QStringLiteral("standalone"), true}});
}

// Hands the home page the object that makes its settings and about models. The home page is found
// by its object name, so renaming it in the view would leave these pages unmounted without an
// error.
void mountSettingsPages(ProviderContainer& container, AppRoot& root) {
    QQuickItem* home = root.rootItem()
                           ? root.rootItem()->findChild<QQuickItem*>(QStringLiteral("homePage"))
                           : nullptr;
    if (!home)
        return;
    // A child of the home page, so it lives as long as the property set below may refer to it.
    auto* pages = new SettingsPages(container, root, home);
    home->setProperty("settingsPages", QVariant::fromValue<QObject*>(pages));
}

} // namespace gp
