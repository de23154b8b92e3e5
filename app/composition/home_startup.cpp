#include "composition/home_startup.h"

#include "composition/power_event_handler.h"
#include "discovery/network_state/network_state_notifier.h"
#include "discovery/scan/scan_service.h"
#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/autostart/autostart.h"
#include "foundation/host/host_handles.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/timing/timer_wait.h"
#include "foundation/utils/platform.h"
#include "gallery/import/clear_cache.h"
#include "peer_link/capture/screen_capture.h"
#include "peer_link/requests/peer_request_ui.h"
#include "peer_link/routes/pairing_request_page.h"
#include "peer_link/server/server_notifier.h"
#include "screens/home/home_tab.h"
#include "texts/translations.h"

#include <QCoreApplication>

namespace gp {

namespace {

QCoro::Task<> syncAutostartLater(HomeStartupSteps steps) {
    co_await waitOnTimer(steps.timers, HomeStartupSteps::kAutostartDelay);
    co_await steps.syncAutostart();
}

QCoro::Task<> restartDiscoveryLogged(std::shared_ptr<ScanService> scans) {
    co_await scans->restartDiscovery();
}

} // namespace

QCoro::Task<> runHomeStartup(std::shared_ptr<HomePage> page, HomeStartupSteps steps) {
    co_await steps.syncSystemBrightness();
    co_await steps.refreshNetworkState();
    if (!page->isMounted())
        co_return;
    std::optional<QString> failure;
    try {
        co_await steps.startServerFromSettings();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        Logger::get(QStringLiteral("HomePage"))
            .warning(QStringLiteral("Server start failed"), *failure);
        if (page->isMounted())
            page->showErrorSnackBar(*failure);
    }
    if (steps.portMigrated() && page->isMounted())
        page->showInfoSnackBar(steps.portChangedText());
    // Shown last of the start's notices, which replace each other: paired devices refuse this
    // device from now on, and only the user can pair them again.
    if (steps.devicesToPairAgain() > 0 && page->isMounted())
        page->showErrorSnackBar(steps.pairAgainText());
    if (isCurrentPlatformIn({TargetPlatform::android, TargetPlatform::ios}) &&
        page->isMounted()) {
        const bool imported = co_await steps.importLaunchShares(page);
        steps.subscribeShares(page);
        // What was shared at launch may still sit in the temporary folders: clear them only
        // when nothing was taken in.
        if (!imported)
            steps.clearCache();
    }
    if (page->isMounted())
        co_await steps.ensureCaptureAccess(page->captureNotices());
    co_await steps.smartScan();
    if (isDesktop())
        runDetached(syncAutostartLater(steps), QStringLiteral("Autostart sync failed"),
                    QStringLiteral("AutoStartHelper"));
}

QCoro::Task<> startHome(std::shared_ptr<HomePage> page, HomeStartupSteps steps) {
    page->selectCaptureTab();
    steps.subscribePowerEvents();
    // Marked started after a failure too: until then a server that did not start shows no
    // error entry, and the user could never restart it.
    try {
        co_await runHomeStartup(page, steps);
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("HomePage"))
            .warning(QStringLiteral("Home start-up failed"), errorText(e));
    }
    if (page->isMounted())
        page->markStarted();
}

namespace {

// Without a home page the root stands in for it: the tab is the app-wide one, and it shows its
// notices through whatever root is mounted at the time. There is no page to mark started.
class RootHomePage final : public HomePage {
public:
    RootHomePage(std::shared_ptr<RootNavigatorRegistry> registry,
                 std::shared_ptr<HomeTabNotifier> tabs)
        : m_registry(std::move(registry)), m_tabs(std::move(tabs)) {}

    bool isMounted() const override { return !QCoreApplication::closingDown(); }
    void selectCaptureTab() override { m_tabs->dispatch(SelectHomeTabAction{HomeTab::capture}); }
    void selectGalleryTab() override { m_tabs->dispatch(SelectHomeTabAction{HomeTab::gallery}); }
    void showErrorSnackBar(const QString& message) override {
        if (const auto notice = m_registry->errorNotice())
            notice->showErrorSnackBar(message);
    }
    void showInfoSnackBar(const QString& message) override {
        if (const auto ui = m_registry->peerRequestUi(); ui && ui->isRootMounted())
            ui->showInfoNotice(message);
    }
    void markStarted() override {}
    std::weak_ptr<CaptureNotices> captureNotices() const override {
        return m_registry->captureNotices();
    }

private:
    std::shared_ptr<RootNavigatorRegistry> m_registry;
    std::shared_ptr<HomeTabNotifier> m_tabs;
};

QCoro::Task<> startAndRecord(std::shared_ptr<HomePage> page, HomeStartupSteps steps,
                             std::shared_ptr<HomeStartupNotifier> startup) {
    co_await startHome(std::move(page), std::move(steps));
    startup->finish();
}

} // namespace

std::shared_ptr<HomePage> rootHomePage(std::shared_ptr<ProviderContainer> container) {
    return std::make_shared<RootHomePage>(container->readShared<RootNavigatorProvider>(),
                                          container->readShared<HomeTabProvider>());
}

HomeStarter homeStarter(std::shared_ptr<HomeStartupNotifier> startup,
                        std::function<HomeStartupSteps()> steps) {
    return [startup, steps](std::shared_ptr<HomePage> page) {
        if (!startup->take())
            return;
        runDetached(startAndRecord(std::move(page), steps(), startup),
                    QStringLiteral("Home start failed"), QStringLiteral("HomePage"));
    };
}

HomeStartupSteps homeStartupSteps(std::shared_ptr<ProviderContainer> container) {
    HomeStartupSteps steps;
    std::weak_ptr<ProviderContainer> weak = container;
    // The window's brightness follows the theme through the root view model already.
    steps.syncSystemBrightness = []() -> QCoro::Task<> { co_return; };
    steps.refreshNetworkState = [weak]() -> QCoro::Task<> {
        const auto c = weak.lock();
        if (!c)
            co_return;
        auto scans = c->readShared<ScanProvider>();
        NetworkStateNotifier& network = c->read<NetworkStateProvider>();
        // Every new network state restarts discovery; a recomputation that finds the same
        // addresses keeps the state and restarts nothing.
        static QMetaObject::Connection following;
        QObject::disconnect(following);
        following = QObject::connect(&network, &NotifierBase::stateChanged, &network, [scans] {
            runDetached(restartDiscoveryLogged(scans), QStringLiteral("Discovery restart failed"),
                        QStringLiteral("Network"));
        });
        network.dispatch(RefreshNetworkStateAction{});
    };
    steps.startServerFromSettings = [weak]() -> QCoro::Task<> {
        if (const auto c = weak.lock())
            co_await c->read<ServerProvider>().startServerFromSettings();
    };
    steps.portMigrated = [weak] {
        const auto c = weak.lock();
        return c && c->read<PersistenceProvider>().portMigrated();
    };
    steps.portChangedText = [] { return currentTranslations()->serverNotices().portChanged(); };
    steps.devicesToPairAgain = [weak] {
        const auto c = weak.lock();
        return c ? c->read<PersistenceProvider>().devicesToPairAgain() : 0;
    };
    steps.pairAgainText = [] { return currentTranslations()->notices().pairAgain(); };
    steps.ensureCaptureAccess = [weak](std::weak_ptr<CaptureNotices> notices) -> QCoro::Task<> {
        if (const auto c = weak.lock())
            co_await c->read<ScreenCaptureProvider>().ensureCaptureAccess(std::move(notices));
    };
    steps.smartScan = [weak]() -> QCoro::Task<> {
        if (const auto c = weak.lock()) {
            auto scans = c->readShared<ScanProvider>();
            co_await scans->smartScan(true);
        }
    };
    // The system owns the start-at-login state; the setting is what the user wants of it.
    steps.syncAutostart = [weak]() -> QCoro::Task<> {
        const auto c = weak.lock();
        if (!c)
            co_return;
        const bool wanted = c->read<SettingsProvider>().state().autostart;
        co_await setAutostartEnabled(HostChannel(c->read<HostHandlesProvider>().messenger), wanted);
    };
    steps.subscribePowerEvents = [weak] {
        if (const auto c = weak.lock())
            subscribePowerEvents(c);
    };
    // This desktop build has no share-in facility: nothing is shared at launch or later.
    steps.importLaunchShares = [](std::shared_ptr<HomePage>) -> QCoro::Task<bool> {
        co_return false;
    };
    steps.subscribeShares = [](std::shared_ptr<HomePage>) {};
    steps.clearCache = [weak] {
        if (const auto c = weak.lock())
            runDetached(c->read<ClearCacheProvider>().dispatch(),
                        QStringLiteral("Clearing the cache failed"),
                        QStringLiteral("ClearCacheAction"));
    };
    return steps;
}

} // namespace gp
