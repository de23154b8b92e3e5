#pragma once
// The bridge between the connection thread and the handlers' thread. Connections read, parse
// and write on a thread of their own; the route handlers change the app's shared state, so they
// run on the thread this dispatcher belongs to (the server owner's), and each reply travels
// back to its connection, which may have closed in the meantime.

#include "peer_link/server/router.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace gp {

class HttpConnection;

// A connection as its pending replies find it: set and cleared on the connection thread only,
// and read there only.
struct ReplyTarget {
    HttpConnection* connection = nullptr;
};

class RequestDispatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The object of the connection thread that replies are delivered through; it lives as long
    // as any connection. Cleared (null) before it goes: later replies are dropped.
    void setConnectionContext(QObject* context) { m_connectionContext = context; }

    // From the connection thread: the route's handler runs for `request` on this dispatcher's
    // thread, and its reply goes to `target`'s connection if that is still there. `router`
    // keeps `route` alive meanwhile.
    void dispatch(std::shared_ptr<ReplyTarget> target, std::shared_ptr<const Router> router,
                  const Route* route, RequestPtr request);

private:
    static QCoro::Task<> run(QPointer<RequestDispatcher> self, std::shared_ptr<ReplyTarget> target,
                             std::shared_ptr<const Router> router, const Route* route,
                             RequestPtr request);

    QObject* m_connectionContext = nullptr;
};

} // namespace gp
