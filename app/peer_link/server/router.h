#pragma once
// Exact method-and-path routing with a body limit per route.

#include "peer_link/server/http_message.h"

#include <functional>
#include <vector>

namespace gp {

// A handler is called with the request once its headers are in; the body follows through
// request->body. Handlers are plain callables that call a coroutine function with copies of
// what it needs (a coroutine lambda's captures die at its first suspension).
using RouteHandler = std::function<QCoro::Task<HttpReply>(RequestPtr)>;

struct Route {
    QByteArray method;
    QString path;
    qint64 bodyLimit = 0;
    RouteHandler handler;
};

class Router {
public:
    void add(QByteArray method, QString path, qint64 bodyLimit, RouteHandler handler);
    // The route for a method and path; a GET route also answers HEAD. Null when none matches.
    const Route* match(const QByteArray& method, const QString& path) const;
    const std::vector<Route>& routes() const { return m_routes; }

    // What a request that matches no route gets.
    static HttpReply notFound();

private:
    std::vector<Route> m_routes;
};

} // namespace gp
