#include "composition/bootstrap.h"

#include "composition/app_context.h"
#include "composition/app_exit.h"
#include "composition/home_startup.h"
#include "composition/instance_channel.h"
#include "composition/power_event_handler.h"
#include "composition/shell_startup.h"
#include "composition/single_instance.h"
#include "composition/start_failure.h"
#include "foundation/async.h"
#include "foundation/device_info/this_device.h"
#include "foundation/host/host_handles.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/images/image_cache.h"
#include "foundation/identity/security_context.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/init_persistence.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/theme/dynamic_colors.h"
#include "foundation/theme/platform_brightness.h"
#include "foundation/utils/descriptor_limit.h"
#include "foundation/utils/platform.h"
#include "foundation/window/exit_app.h"
#include "foundation/window/main_window.h"
#include "foundation/window/window_bounds.h"
#include "peer_link/client/instance_handover.h"
#include "screens/navigation/page_transition.h"
#include "screens/root/app_root.h"
#include "screens/root/first_frame.h"
#include "screens/root/window_start.h"
#include "screens/root/window_watcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QPixmapCache>
#include <QSystemTrayIcon>

#include <chrono>

#include <memory>

namespace gp {

AppContext& appContext() {
    static AppContext context;
    return context;
}

namespace {
// How long a second start waits for the instance that holds the lock to answer. Its local
// channel listens from the moment it took the lock, so only a stopped or hung holder is
// slower; the second start then says so and ends.
constexpr std::chrono::milliseconds kInstanceLockBound(2000);

// Ends the process with `code` once the host's event loop runs: an exit asked for before the
// loop started would be lost, and the process would stay up without a window or a server.
void endProcess(int code) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}

// What the window watcher's close path runs on the host's window.
MainWindowWatcher::Shell windowShell(std::shared_ptr<ProviderContainer> container) {
    std::weak_ptr<ProviderContainer> weak = container;
    MainWindowWatcher::Shell shell;
    shell.hide = [weak] {
        if (const auto c = weak.lock())
            c->read<MainWindowProvider>().hide();
    };
    shell.setPreventClose = [weak](bool on) {
        if (const auto c = weak.lock())
            c->read<MainWindowProvider>().setPreventClose(on);
    };
    shell.exitApp = [](bool alreadyHidden) { return exitApp(alreadyHidden); };
    shell.closeToTray = [weak] {
        const auto c = weak.lock();
        return !c || c->read<SettingsProvider>().state().closeToTray;
    };
    shell.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return shell;
}

// The dynamic colours read at start, kept as the desktop's accent colour changes: what reads
// them later (a settings page opened, the accent dialog) finds the colours of that moment.
std::shared_ptr<std::optional<DynamicColors>>
followedDynamicColors(const std::optional<DynamicColors>& atStart) {
    auto value = std::make_shared<std::optional<DynamicColors>>(atStart);
    SystemAccent& accent = systemAccent();
    accent.setColors(atStart);
    QObject::connect(&accent, &SystemAccent::colorsChanged, &accent,
                     [value] { *value = systemAccent().colors(); });
    return value;
}

} // namespace

bool isVerbose(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("-v")) ||
           arguments.contains(QStringLiteral("--verbose"));
}

bool isHiddenStart(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("/startup")) ||
           arguments.contains(QStringLiteral("-startup"));
}

QCoro::Task<std::shared_ptr<ProviderContainer>> bootstrap(QStringList arguments) {
    // The toolkit is already up: the host made the application object before loading us.
    // Logging first, so that everything after it can report.
    logging::setRootLevel(isVerbose(arguments) ? LogLevel::all() : LogLevel::info());
    logging::setRecordSink(&printLogRecord);

    // Peers are reached on the local network only: no socket, server or client ever goes through
    // a proxy, so the system's proxy configuration (a thread and its libraries) is never loaded.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    raiseDescriptorLimit();

    // One instance per user, decided before the identity is read or made: a second start
    // hands over to the holder of the lock (which may still be starting) and starts nothing.
    const bool heldElsewhere =
        co_await takeInstanceLockOrHandOver(defaultInstanceLockPath(), kInstanceLockBound);
    if (heldElsewhere)
        co_return std::shared_ptr<ProviderContainer>();

    // The stored preferences (migrated when an older version wrote them), then the plural
    // rules, which load the locale texts that every later message may need.
    std::shared_ptr<PersistenceService> persistence = co_await initPersistence();
    co_await installPluralRules(localeSettings());

    // An instance of this device that already serves on the configured port is asked to show
    // its window, and this process starts nothing.
    const StoredSecurityContext security = loadSecurityContext(*persistence);
    TlsIdentity identity{sslCertificate(security), sslPrivateKey(security)};
    const bool handedOver =
        co_await handOverToRunningInstance(std::move(identity), security.certificateHash,
                                           persistence->getPort(), std::chrono::milliseconds(100));
    if (handedOver)
        co_return std::shared_ptr<ProviderContainer>();
    // The tray: a failure is logged under "Init" and the start goes on without it.
    initTrayAtStart();
    followLocaleInTray();
    // The desktop's brightness, asked for once: the window's first colours and the root view's
    // "system" mode both read it.
    co_await platformBrightness().refresh();
    // The window's operations, which the tray's clicks and the exit reach from here on
    // (connectShell).
    if (isDesktop() && appContext().window) {
        appContext().mainWindow =
            std::make_shared<QuickMainWindow>(appContext().window, appContext().taskbar);
        // Its brightness from the stored theme mode (the desktop's for "system"), before it
        // shows, so that it never flashes in the other one.
        applyStartBrightness(*appContext().mainWindow, persistence->getThemeMode());
        // The saved bounds, or the default size centred.
        setupWindowBounds(*appContext().mainWindow, WindowDimensionsStore(persistence));
        // Shown unless started hidden (it then waits in the tray).
        if (!isHiddenStart(arguments))
            co_await showAppWindow(*appContext().mainWindow);
    }
    connectShell(appContext().mainWindow, appContext().messenger);
    // From here a second start's request through the local channel shows the window, as the
    // show route does; one that came earlier is run now.
    if (appContext().mainWindow) {
        std::weak_ptr<MainWindow> window = appContext().mainWindow;
        instanceChannel().setShowWindow([window] {
            if (const auto shown = window.lock())
                runDetached(showAppWindow(*shown), QStringLiteral("Showing the window failed"),
                            QStringLiteral("Init"));
        });
    }
    // The decoded images' budget (the limit is counted in KiB).
    QPixmapCache::setCacheLimit(int(kImageCacheBytes / 1024));
    // Pages slide in on desktops.
    if (isDesktop())
        setDefaultPageTransition(PageTransition::slide);

    // The provider container with the values found above; the rest of the providers build
    // themselves on first read, asynchronous ones included.
    // g++ 12 [awaited-temporaries]
    auto container = std::make_shared<ProviderContainer>();
    container->override<PersistenceProvider>(persistence);
    const DeviceInfo deviceInfo = co_await describeThisDevice();
    container->override<DeviceRawInfoProvider>(std::make_shared<DeviceInfo>(deviceInfo));
    container->override<LaunchArgsProvider>(std::make_shared<QStringList>(arguments));
    const std::optional<DynamicColors> dynamicColors = co_await loadDynamicColors();
    container->override<DynamicColorsProvider>(followedDynamicColors(dynamicColors));
    // What the host handed over, for the providers that reach the window or the host channel.
    container->override<HostHandlesProvider>(std::make_shared<HostHandles>(
        HostHandles{appContext().window, appContext().messenger, appContext().taskbar}));
    if (appContext().mainWindow)
        container->override<MainWindowProvider>(appContext().mainWindow);
    if (appContext().overrides)
        appContext().overrides(*container);
    co_return container;
}

QCoro::Task<> appMain(QStringList arguments) {
    std::shared_ptr<ProviderContainer> container;
    std::optional<QString> failure;
    try {
        container = co_await bootstrap(arguments);
    } catch (const HolderNotAnswering& e) {
        Logger::get(QStringLiteral("Init")).warning(e.message());
        endProcess(1);
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        Logger::get(QStringLiteral("Init")).warning(QStringLiteral("Start-up failed"), *failure);
        showStartFailure(*failure);
        endProcess(1);
        co_return;
    }
    if (!container) {
        endProcess(0);
        co_return;
    }
    appContext().container = container;
    endAppOnQuit(container);
    followPlatformBrightness(container);
    // The home's start runs once, on the first page that asks: the home page after its first
    // frame, so it never delays the first paint (a window started hidden reaches its first frame
    // too). Without a window, a root view, or a home page in it, the root stands in, so every
    // instance serves, shown or not.
    const HomeStarter start = homeStarter(container->readShared<HomeStartupProvider>(),
                                          [container] { return homeStartupSteps(container); });
    const auto startWithoutHomePage = [start, container] { start(rootHomePage(container)); };
    if (!appContext().window) {
        startWithoutHomePage();
        co_return;
    }
    // The first frame lives with the main window, which the host destroys after the app ended.
    auto* firstFrame = new FirstFrame(appContext().window);
    // The root view in the main window.
    try {
        AppRoot* root = co_await runAppRoot(*container, appContext().window, *firstFrame,
                                            windowShell(container), start);
        root->setExitApp([] {
            runDetached(exitApp(), QStringLiteral("Exit failed"), QStringLiteral("TrayHelper"));
        });
        // After the home page's own first-frame step, which took the start when there is one.
        firstFrame->onFirstFrame(startWithoutHomePage);
    } catch (const std::exception& e) {
        // Without a root view no first frame comes; the instance still serves.
        Logger::get(QStringLiteral("Init"))
            .warning(QStringLiteral("Root view failed"), QString::fromUtf8(e.what()));
        startWithoutHomePage();
    }
}

} // namespace gp
