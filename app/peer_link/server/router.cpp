#include "peer_link/server/router.h"

namespace gp {

void Router::add(QByteArray method, QString path, qint64 bodyLimit, RouteHandler handler) {
    m_routes.push_back({std::move(method), std::move(path), bodyLimit, std::move(handler)});
}

const Route* Router::match(const QByteArray& method, const QString& path) const {
    const QByteArray wanted = method == "HEAD" ? QByteArray("GET") : method;
    for (const auto& route : m_routes)
        if (route.method == wanted && route.path == path)
            return &route;
    return nullptr;
}

HttpReply Router::notFound() {
    return plainTextReply(404, QStringLiteral("Route not found"));
}

} // namespace gp
