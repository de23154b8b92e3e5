/*
 * Builds https URLs for a peer's routes, with or without a query.
 */
#include "peer_link/client/peer_url.h"

namespace gp {

QUrl peerUrl(ApiRoute route, const QString& host, int port) {
    return QUrl(QStringLiteral("https://%1:%2%3").arg(host).arg(port).arg(apiRoutePath(route)));
}

QUrl peerUrlWithQuery(ApiRoute route, const Device& device, const QueryParameters& query) {
    QUrl url = peerUrl(route, device.ip, device.port);
    if (query.isEmpty())
        return url;
    QStringList parts;
    for (const auto& [key, value] : query)
        parts << key + QLatin1Char('=') + value;
    // A '&' or '=' inside a value would go out unescaped and read as a separator, so callers pass
    // values without them.
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::DecodedMode);
    return url;
}

} // namespace gp
