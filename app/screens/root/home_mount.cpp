/*
 * Builds the home page's model and binds its actions to the container's providers and to the
 * running root. mountHome gathers the actions as closures, creates the model under the home item,
 * hands it to QML through the "home" property and queues the home's start for the first frame. The
 * closures look up the navigator, notices and window when they are called, through a guarded root
 * pointer, so they do nothing or return a fallback once the root is gone. The providers are held
 * by reference, so the container must outlive the page.
 */
#include "screens/root/home_mount.h"

#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/settings/settings_notifier.h"
#include "gallery/store/gallery_notifier.h"
#include "peer_link/routes/pairing_request_page.h"
#include "peer_link/server/server_notifier.h"
#include "screens/capture/capture_options_view_model.h"
#include "screens/capture/capture_tab_view_model.h"
#include "screens/capture/scan_actions.h"
#include "screens/devices/device_screens.h"
#include "screens/dialogs/dialogs.h"
#include "screens/gallery/gallery_filters.h"
#include "screens/home/drop_import.h"
#include "screens/home/home_page_view_model.h"
#include "screens/kit/view_kit.h"
#include "screens/navigation/navigator.h"
#include "screens/notices/notice_host.h"
#include "screens/root/app_root.h"
#include "screens/root/first_frame.h"
#include "screens/settings/settings_mount.h"
#include "texts/translations.h"

#include <QQmlComponent>

namespace gp {

namespace {

const QString kHomeMountLogger = QStringLiteral("HomePage");
const QString kHomeViews = QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/");

// Takes the navigator as a QPointer by value, because the coroutine's frame can outlive the
// caller's local variables.
QCoro::Task<> showSheet(QPointer<Navigator> navigator, QObject* sheet) {
    if (!navigator)
        co_return;
    co_await navigator->showPopup(sheet);
}

void openQuickOptions(ProviderContainer& container, AppRoot& root) {
    Navigator* navigator = root.navigation();
    if (!navigator)
        return;
    // The options model is handed over together with the sheet, so there is no separate clean-up
    // here if creating the popup fails.
    QObject* sheet = navigator->createPopupOwning(
        QUrl(kHomeViews + "capture/CaptureOptionsSheet.qml"),
        std::make_unique<CaptureOptionsViewModel>(container.read<SettingsProvider>()));
    runDetached(showSheet(navigator, sheet), QStringLiteral("The capture options"),
                kHomeMountLogger);
}

// Answers nullopt when there is no root or navigator to ask through, which differs from a false
// given by the sheet. `texts` stays a local of the coroutine so that `section`, a reference into
// it, remains valid while the sheet is open. The last argument marks the confirm button as
// destructive.
QCoro::Task<std::optional<bool>> confirmRestart(QPointer<AppRoot> root) {
    if (!root || !root->navigation())
        co_return std::nullopt;
    const auto texts = currentTranslations();
    const auto& section = texts->serverNotices();
    co_return co_await showConfirmSheet(*root->navigation(), section.serverError(),
                                        section.serverErrorHint(), section.restartServer(), true);
}

// Bundles what a drop import needs from the app. `page` is a shared slot rather than the model
// itself, because the closure that calls this is built before the model exists; the slot is filled
// by the time a drop arrives.
DropImportSteps dropImportSteps(ProviderContainer& container, QPointer<AppRoot> root,
                                std::shared_ptr<QPointer<HomePageViewModel>> page) {
    DropImportSteps steps;
    steps.gallery = &container.read<GalleryProvider>();
    steps.storageFolder = [&container] {
        return container.read<GalleryPersistenceProvider>().storageFolder();
    };
    // The QPointer inside the slot clears itself when the model is destroyed, so an import still
    // running then sees the page as unmounted.
    steps.isMounted = [page] { return !page->isNull(); };
    steps.showInfo = [root](QString text) {
        if (root && root->notices())
            showInfoSnackBar(*root->notices(), text);
    };
    steps.showError = [root](QString text) {
        if (root && root->notices())
            showErrorSnackBar(*root->notices(), text);
    };
    steps.popToFirstRoute = [root] {
        if (root && root->navigation())
            root->navigation()->popToFirstRoute();
    };
    steps.selectHomeTab = [page](int index) {
        if (*page)
            (*page)->selectHomeTab(index);
    };
    // Assigning a default-constructed memory drops the remembered filters.
    steps.showAllImages = [&container] {
        *container.readShared<GalleryFilterMemoryProvider>() = GalleryFilterMemory{};
    };
    return steps;
}

} // namespace

// Call it once the root view is loaded, since the page is found by its object name in the item
// tree. The model must be complete before it is set as the "home" property, because QML bindings
// read it from then on.
void mountHome(ProviderContainer& container, AppRoot& root, FirstFrame& firstFrame,
               HomeStarter startHome) {
    QQuickItem* home = root.rootItem()
                           ? root.rootItem()->findChild<QQuickItem*>(QStringLiteral("homePage"))
                           : nullptr;
    if (!home)
        return;
    QPointer<AppRoot> guard(&root);
    SettingsNotifier& settings = container.read<SettingsProvider>();
    ServerNotifier& server = container.read<ServerProvider>();
    HomePageViewModel::Dependencies deps;
    deps.homeTab = &container.read<HomeTabProvider>();
    deps.settings = &settings;
    deps.server = &server;
    // Reads the state at call time, so a zoom changed elsewhere is seen without mounting again.
    deps.galleryZoom = [&settings] { return settings.state().galleryZoom; };
    deps.setGalleryZoom = [&settings](int zoom) { return settings.setGalleryZoom(zoom); };
    deps.serverRunning = [&server] { return server.state().has_value(); };
    deps.openQuickOptions = [&container, guard] {
        if (guard)
            openQuickOptions(container, *guard);
    };
    // The raw `home` pointer is usable here because the model holding this closure is a child of
    // that item. The property is read on use, so the tabs may be set after mounting; until then
    // the action does nothing.
    deps.addDevice = [home] {
        if (auto* tabs = home->property("devicesTabs").value<DevicesTabs*>())
            tabs->addDevice();
    };
    deps.pushSettings = [&container, guard] {
        if (guard)
            pushSettingsPage(container, *guard);
    };
    // The page picks its icon from the window's pixel ratio itself.
    deps.pushAbout = [&container, guard](QString) {
        if (guard)
            pushAboutPage(container, *guard);
    };
    // Falls back to a ratio of 1.0 when the root or its window is gone.
    deps.devicePixelRatio = [guard] {
        return guard && guard->window() ? guard->window()->effectiveDevicePixelRatio() : 1.0;
    };
    deps.confirmRestart = [guard] { return confirmRestart(guard); };
    deps.restartServer = [&server]() -> QCoro::Task<> {
        co_await server.restartServerFromSettings();
    };
    deps.quickScan = [&container] { return container.read<ScanActionsProvider>().quickScan(); };
    deps.showInfo = [guard](QString text) {
        if (guard && guard->notices())
            showInfoSnackBar(*guard->notices(), text);
    };
    deps.showError = [guard](QString text) {
        if (guard && guard->notices())
            showErrorSnackBar(*guard->notices(), text);
    };
    // The page counts as mounted while its model lives; the model is made below.
    auto mounted = std::make_shared<QPointer<HomePageViewModel>>();
    deps.importDroppedPaths = [&container, guard, mounted](QStringList uris) {
        return importDroppedPaths(dropImportSteps(container, guard, mounted), std::move(uris));
    };
    auto registry = container.readShared<RootNavigatorProvider>();
    deps.captureNotices = [registry] { return registry->captureNotices(); };
    auto* model =
        new HomePageViewModel(std::move(deps), createCaptureTabViewModel(container), home);
    *mounted = model;
    home->setProperty("home", QVariant::fromValue<QObject*>(model));
    // The model is held weakly: if the home item is destroyed before the first frame, the start is
    // skipped instead of running on a dead model.
    firstFrame.onFirstFrame([model = QPointer(model), startHome = std::move(startHome)] {
        if (model)
            model->afterFirstFrame(startHome);
    });
}

} // namespace gp
