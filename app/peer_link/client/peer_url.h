#pragma once
// The addresses of a peer's routes.

#include "foundation/models/device.h"
#include "peer_link/client/http_client.h"

#include <QUrl>

namespace gp {

// "https://<host>:<port><route path>".
QUrl peerUrl(ApiRoute route, const QString& host, int port);
// peerUrl of the device's address and port, with "?key=value&..." in the given order and
// without percent-encoding (the values sent are plain identifiers).
QUrl peerUrlWithQuery(ApiRoute route, const Device& device, const QueryParameters& query = {});

} // namespace gp
