#pragma once
// The home page's start, after its first frame: the capture tab, the power events, then the
// start-up work (brightness, network state, server, port notice, the notice of a new identity
// that paired devices must pair with again, capture check, first scan,
// the start-at-login entry 2 s later; on phones the shared-in files or the cache clean-up), and
// the page marked started. It reaches its page and
// the services through small interfaces, so tests hand in recording fakes.

#include "foundation/providers/provider_container.h"
#include "foundation/timing/one_shot_timer.h"
#include "screens/home/home_start_page.h"
#include "screens/home/home_tab.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace gp {

struct HomeStartupSteps {
    static constexpr std::chrono::milliseconds kAutostartDelay{2000};

    std::function<QCoro::Task<>()> syncSystemBrightness;
    std::function<QCoro::Task<>()> refreshNetworkState;
    std::function<QCoro::Task<>()> startServerFromSettings;
    std::function<bool()> portMigrated;
    // The translated port-change text.
    std::function<QString()> portChangedText;
    // Paired devices that must pair again, this start having made a new identity; and the
    // translated text that tells the user so.
    std::function<int()> devicesToPairAgain;
    std::function<QString()> pairAgainText;
    std::function<QCoro::Task<>(std::weak_ptr<CaptureNotices>)> ensureCaptureAccess;
    std::function<QCoro::Task<>()> smartScan;
    // Brings the start-at-login entry in line with the setting; reports failures itself.
    std::function<QCoro::Task<>()> syncAutostart;
    // Subscribes the power-event handler, replacing an earlier subscription.
    std::function<void()> subscribePowerEvents;
    // Phones only. Takes the media shared into the app at launch into the gallery, telling the
    // page; true when there were any.
    std::function<QCoro::Task<bool>(std::shared_ptr<HomePage>)> importLaunchShares;
    // Phones only. Later shares go the same way; a new subscription replaces the previous one.
    std::function<void(std::shared_ptr<HomePage>)> subscribeShares;
    // Phones only: dispatches ClearCacheAction without waiting for it.
    std::function<void()> clearCache;
    TimerFactory timers = systemTimerFactory();
};

// The start-up work, each step awaited. A failed server start is shown while the page is
// mounted and the sequence goes on; a failure of the network refresh, the capture check or the
// scan ends it and reaches the caller.
QCoro::Task<> runHomeStartup(std::shared_ptr<HomePage> page, HomeStartupSteps steps);

// Selects the capture tab and subscribes the power events before the start-up work, so a
// failure there still leaves sleep, wake and quit answered; marks the page started after it,
// also when it failed (the failure is logged, not raised).
QCoro::Task<> startHome(std::shared_ptr<HomePage> page, HomeStartupSteps steps);

// The page when there is no home page (no window, or a root view that failed or has none): the
// root's notices when a root is mounted, mounted itself as long as the app runs, so such an
// instance still serves.
std::shared_ptr<HomePage> rootHomePage(std::shared_ptr<ProviderContainer> container);

// The start that the first page asking for it runs (`startup` records that it was taken, and
// that it has ended); `steps` makes the steps when it runs.
HomeStarter homeStarter(std::shared_ptr<HomeStartupNotifier> startup,
                        std::function<HomeStartupSteps()> steps);

// The steps over the app's own services.
HomeStartupSteps homeStartupSteps(std::shared_ptr<ProviderContainer> container);

} // namespace gp
