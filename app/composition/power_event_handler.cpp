/*
 * Maps the host's power event names to awaited sequences of actions, which are plain functions
 * kept apart from the services behind them. The subscription builds one set of actions and starts
 * a detached task per event, so the steps within an event keep their order while two events may
 * overlap. The service actions look the container up afresh on each call and finish without effect
 * once it is gone, whereas ending the process works without it.
 */
#include "composition/power_event_handler.h"

#include "composition/app_context.h"
#include "discovery/multicast/multicast_service.h"
#include "discovery/network_state/network_state_notifier.h"
#include "discovery/scan/scan_service.h"
#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "foundation/timing/timer_wait.h"
#include "peer_link/client/http_clients_provider.h"

#include <QCoreApplication>

namespace gp {

QCoro::Task<> handlePowerEvent(QString event, PowerEventActions actions) {
    if (event == QLatin1String("sleep")) {
        co_await actions.sendExitAnnouncement();
    } else if (event == QLatin1String("woke_up")) {
        // An exception from any of these steps skips the ones after it and leaves through the
        // task, unlike at termination, where it is caught here.
        co_await actions.refreshNetworkState();
        co_await actions.restartDiscovery();
        co_await actions.quickScan();
    } else if (event == QLatin1String("terminate_app")) {
        // A quit request always ends the process: an announcement that fails or hangs does
        // not keep it up.
        try {
            if (!co_await finishesWithin(actions.sendExitAnnouncement(), actions.timers,
                                         PowerEventActions::kAnnouncementBound))
                Logger::get(QStringLiteral("Multicast"))
                    .warning(QStringLiteral("Exit announcement timed out"));
        } catch (const std::exception& e) {
            Logger::get(QStringLiteral("Multicast"))
                .warning(QStringLiteral("Exit announcement failed"), QString::fromUtf8(e.what()));
        }
        actions.endProcess(0);
    }
}

PowerEventActions powerEventActions(std::shared_ptr<ProviderContainer> container) {
    PowerEventActions actions;
    // The messenger's listener keeps these actions for as long as it is subscribed; a strong
    // pointer in them would keep the container alive just as long.
    std::weak_ptr<ProviderContainer> weak = container;
    actions.sendExitAnnouncement = [weak]() -> QCoro::Task<> {
        // The capture belongs to the lambda object, not to the coroutine's frame, so it is read
        // before the first suspension. The locals do live in the frame and keep the container and
        // the service alive through the await.
        if (const auto c = weak.lock()) {
            auto multicast = c->readShared<MulticastProvider>();
            co_await multicast->sendExitAnnouncement();
        }
    };
    actions.refreshNetworkState = [weak]() -> QCoro::Task<> {
        if (const auto c = weak.lock())
            c->read<NetworkStateProvider>().dispatch(RefreshNetworkStateAction{});
        // Nothing is awaited here, so this statement is what makes the lambda a coroutine; its
        // task is done once the dispatch returns.
        co_return;
    };
    actions.restartDiscovery = [weak]() -> QCoro::Task<> {
        if (const auto c = weak.lock()) {
            auto scans = c->readShared<ScanProvider>();
            co_await scans->restartDiscovery();
        }
    };
    actions.quickScan = [weak]() -> QCoro::Task<> {
        if (const auto c = weak.lock()) {
            auto scans = c->readShared<ScanProvider>();
            co_await scans->quickScan();
        }
    };
    actions.endProcess = [weak](int code) {
        // The requests still in flight end while the app is whole.
        if (const auto c = weak.lock()) {
            const HttpClients& clients = c->read<HttpClientsProvider>();
            for (const auto& client :
                 {clients.shortClient, clients.longClient, clients.uploadClient})
                if (client)
                    client->abortPending();
        }
        // This only tells the event loop to leave and then returns to the caller, so the aborts
        // have to come before it.
        QCoreApplication::exit(code);
    };
    return actions;
}

void subscribePowerEvents(std::shared_ptr<ProviderContainer> container) {
    engine::Messenger* messenger = appContext().messenger;
    if (!messenger)
        return;
    // Kept across calls, so that a later call can cancel the earlier listener; -1 means there is
    // none yet.
    static int subscription = -1;
    if (subscription >= 0)
        messenger->cancelListen(subscription);
    const PowerEventActions actions = powerEventActions(std::move(container));
    subscription = messenger->listen(
        QString::fromLatin1(engine::kPowerEventChannel), [actions](const QVariant& event) {
            // Both arguments are passed by value: a task under way keeps its own actions even if
            // this listener is replaced. An event that does not convert to text becomes an empty
            // string and matches no branch.
            runDetached(handlePowerEvent(event.toString(), actions),
                        QStringLiteral("Power event failed"), QStringLiteral("HomePage"));
        });
}

} // namespace gp
