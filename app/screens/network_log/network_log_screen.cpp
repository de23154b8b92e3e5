/*
 * Binds the diagnostics view model to the running app and puts its page on the navigator.
 * networkLogDependencies() wraps providers, Qt globals and the mounted root's hosts in callbacks.
 * showNetworkLogPage() builds the model, then the page around it, hands the model over to the
 * page, starts the model's fetch and pushes the page, in that order. openNetworkLogPage() joins
 * the two while a root is mounted.
 */
#include "screens/network_log/network_log_screen.h"

#include "discovery/network_state/network_state_notifier.h"
#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/logging/network_log.h"
#include "foundation/providers/core_providers.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/dialogs/dialogs.h"
#include "screens/kit/view_kit.h"
#include "screens/navigation/screen_routes.h"
#include "screens/network_log/reset_all_data.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QSysInfo>

namespace gp {

NetworkLogViewModel::Dependencies networkLogDependencies(ProviderContainer& c) {
    // This is a copy taken once: the callbacks below hold weak pointers to this root's hosts and
    // do not follow a root mounted later. The container and its notifiers are held by reference or
    // plain pointer, so they must outlive the model.
    const ScreenRoutes routes = c.read<ScreenRoutesProvider>();
    NetworkLogViewModel::Dependencies deps;
    deps.log = &c.read<NetworkLogProvider>();
    deps.settings = &c.read<SettingsProvider>();
    NetworkStateNotifier& network = c.read<NetworkStateProvider>();
    deps.network = &network;
    deps.localIps = [&network] { return network.state().localIps; };
    deps.launchArgs = [&c] { return c.read<LaunchArgsProvider>(); };
    deps.programPath = [] { return QCoreApplication::applicationFilePath(); };
    deps.osVersion = [] { return QSysInfo::prettyProductName(); };
    deps.localeName = [] { return QLocale::system().name(); };
    deps.fetchSystemInfo = []() -> QCoro::Task<std::optional<QString>> {
        co_return describeThisComputer();
    };
    deps.fetchDisplays = [] { return describeDisplays(); };
    deps.locale = [] { return QLocale(); };
    deps.setClipboard = [](QString text) { QGuiApplication::clipboard()->setText(text); };
    // The weak pointer turns null when the notice host is destroyed; the message is then dropped.
    deps.showInfo = [notices = routes.notices](QString message) {
        if (notices)
            showInfoSnackBar(*notices, message);
    };
    deps.showError = [notices = routes.notices](QString message) {
        if (notices)
            showErrorSnackBar(*notices, message);
    };
    deps.confirm = [navigator = routes.navigator](
                       QString title, QString message) -> QCoro::Task<std::optional<bool>> {
        // None counts as "not confirmed" in resetFlow(), so a reset cannot go ahead without a
        // navigator to ask on.
        if (!navigator)
            co_return std::nullopt;
        auto answered = showConfirmDialog(*navigator, std::move(title), std::move(message));
        co_return co_await std::move(answered);
    };
    deps.resetAll = [&c]() -> QCoro::Task<> {
        co_await resetAllData(c.read<PersistenceProvider>());
    };
    return deps;
}

void showNetworkLogPage(Navigator& navigator, NetworkLogViewModel::Dependencies deps) {
    auto model = std::make_unique<NetworkLogViewModel>(std::move(deps));
    QQmlComponent component(
        &navigator.engine(),
        QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/network_log/NetworkLogPage.qml")));
    auto* page = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model.get())},
         {QStringLiteral("kit"), QVariant::fromValue<QObject*>(&navigator.kit())},
         {QStringLiteral("navigator"), QVariant::fromValue<QObject*>(&navigator)}}));
    // The unique_ptr still owns the model here, so this throw deletes it.
    if (!page)
        throw AppError(QStringLiteral("The network log page could not be created: ") +
                       component.errorString());
    // From here the page owns the model as its QObject parent, and deleting the page deletes both.
    NetworkLogViewModel* shown = model.release();
    shown->setParent(page);
    runDetached(shown->start(), QStringLiteral("Describing this computer failed"),
                QStringLiteral("NetworkLog"));
    // The lambda takes its pointers as parameters because those are copied into the coroutine's
    // frame. Captures would live in the temporary closure, which is gone after this statement
    // while the route may stay open much longer.
    runDetached(
        [](QPointer<Navigator> on, QPointer<QQuickItem> pushed) -> QCoro::Task<> {
            if (!on || !pushed)
                co_return;
            auto route = on->pushPage(pushed);
            co_await std::move(route);
        }(&navigator, page),
        QStringLiteral("The network log page failed"), QStringLiteral("NetworkLog"));
}

void openNetworkLogPage(ProviderContainer& c) {
    const ScreenRoutes routes = c.read<ScreenRoutesProvider>();
    if (routes.navigator)
        showNetworkLogPage(*routes.navigator, networkLogDependencies(c));
}

} // namespace gp
