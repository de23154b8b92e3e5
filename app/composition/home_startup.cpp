#include "composition/home_startup.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "peer_link/requests/peer_request_ui.h"
#include "peer_link/server/server_notifier.h"

#include <QCoreApplication>

namespace gp {

QCoro::Task<> startServerForHome(std::shared_ptr<ProviderContainer> container) {
    std::optional<QString> failure;
    try {
        co_await container->read<ServerProvider>().startServerFromSettings();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!failure)
        co_return;
    Logger::get(QStringLiteral("HomePage")).warning(QStringLiteral("Server start failed"), *failure);
    auto& ui = container->read<PeerRequestUiProvider>();
    if (ui.isRootMounted())
        ui.showErrorNotice(*failure);
}

int subscribeTerminateEvent(engine::Messenger* messenger, std::function<void()> onTerminate) {
    if (!messenger)
        return -1;
    return messenger->listen(QString::fromLatin1(engine::kPowerEventChannel),
                             [onTerminate](const QVariant& event) {
                                 if (event.toString() != QLatin1String("terminate_app"))
                                     return;
                                 if (onTerminate)
                                     onTerminate();
                                 else
                                     QCoreApplication::exit(0);
                             });
}

} // namespace gp
