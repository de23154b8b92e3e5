#include "peer_link/server/request_dispatcher.h"

#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "peer_link/server/http_connection.h"

namespace gp {

namespace {
const Logger& serverLog() {
    return Logger::get(QStringLiteral("Server"));
}
} // namespace

void RequestDispatcher::dispatch(std::shared_ptr<ReplyTarget> target,
                                 std::shared_ptr<const Router> router, const Route* route,
                                 RequestPtr request) {
    // The dispatcher outlives the connection thread's work, so it is there to receive this.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<RequestDispatcher>(this), target = std::move(target),
         router = std::move(router), route,
         request = std::move(request)] { run(self, target, router, route, request); },
        Qt::QueuedConnection);
}

QCoro::Task<> RequestDispatcher::run(QPointer<RequestDispatcher> self,
                                     std::shared_ptr<ReplyTarget> target,
                                     [[maybe_unused]] std::shared_ptr<const Router> router,
                                     const Route* route, RequestPtr request) {
    HttpReply reply;
    try {
        reply = co_await route->handler(request);
    } catch (const std::exception& e) {
        serverLog().warning(QStringLiteral("Request handler failed: %1 %2")
                                .arg(QString::fromLatin1(request->method), request->path),
                            errorText(e));
        reply = plainTextReply(500, QStringLiteral("Internal Server Error"));
    } catch (...) {
        serverLog().warning(QStringLiteral("Request handler failed: %1 %2")
                                .arg(QString::fromLatin1(request->method), request->path),
                            QStringLiteral("unknown error"));
        reply = plainTextReply(500, QStringLiteral("Internal Server Error"));
    }
    // What the handler left queued on this thread (a follow-up of its request) runs before the
    // reply is handed over: the connection thread sends it at once, and the peer's next request
    // must find that follow-up done, as it would if both sides shared one event loop.
    co_await resumeFromEventLoop();
    // The socket may have closed, or the server been stopped, while the handler worked.
    if (!self || !self->m_connectionContext)
        co_return;
    QMetaObject::invokeMethod(
        self->m_connectionContext,
        [target = std::move(target), request = std::move(request), reply = std::move(reply)] {
            if (target->connection)
                target->connection->sendReply(request, reply);
        },
        Qt::QueuedConnection);
}

} // namespace gp
