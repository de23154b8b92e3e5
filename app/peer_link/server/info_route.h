#pragma once
// GET info: who this device is, the readiness answer of its own server, and the announce
// follow-up that probes a caller who announced itself.

#include "peer_link/server/server_routes.h"

namespace gp {

QCoro::Task<HttpReply> handleInfo(ServerRoutes& routes, RouteValues values, RequestPtr request);

} // namespace gp
