#include "composition/app_exit.h"

#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "foundation/tray/tray.h"
#include "peer_link/server/server_notifier.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace gp {

namespace {
// `done` is shared: a stop that outlives its bound finishes after endApp has returned.
QCoro::Task<> stopThenQuit(ServerNotifier& server, QPointer<QEventLoop> loop,
                           std::shared_ptr<bool> done) {
    try {
        co_await server.stopServer();
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("Exit"))
            .warning(QStringLiteral("Server stop failed"), errorText(e));
    }
    *done = true;
    if (loop)
        loop->quit();
}
} // namespace

void endApp(ProviderContainer& container, std::chrono::milliseconds bound) {
    if (container.isCreated<ServerProvider>()) {
        ServerNotifier& server = container.read<ServerProvider>();
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(bound);
        auto done = std::make_shared<bool>(false);
        runDetached(stopThenQuit(server, &loop, done), QStringLiteral("Server stop failed"),
                    QStringLiteral("Exit"));
        // A stop that finishes without waiting never needs the loop.
        if (!*done)
            loop.exec();
        if (!*done)
            Logger::get(QStringLiteral("Exit"))
                .warning(QStringLiteral("The server did not stop in time"));
    }
    container.clear();
    // Objects whose owners asked for a later deletion go now, while the loop's thread data and
    // the application object exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void endAppOnQuit(std::shared_ptr<ProviderContainer> container) {
    std::weak_ptr<ProviderContainer> weak = container;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     QCoreApplication::instance(), [weak] {
                         // The icon goes while the toolkit is whole (an exit removed it already).
                         appTray().destroy();
                         if (auto held = weak.lock())
                             endApp(*held);
                     });
}

} // namespace gp
