#include "peer_link/server/server_routes.h"

#include "foundation/models/enums.h"
#include "peer_link/nearby/nearby_devices_access.h"
#include "peer_link/routes/peer_routes.h"
#include "peer_link/server/info_route.h"
#include "peer_link/server/request_ops.h"
#include "peer_link/server/server_notifier.h"
#include "peer_link/sessions/receive/receive_wiring.h"

namespace gp {

ServerState ServerContext::state() const {
    const auto& current = m_notifier->state();
    if (!current)
        throw AppError(QStringLiteral("Server is not running"));
    return *current;
}

std::optional<ServerState> ServerContext::optionalState() const {
    return m_notifier->state();
}

ServerState ServerContext::update(const std::function<ServerState(ServerState)>& change) {
    ServerState next = change(state());
    m_notifier->setState(next);
    return next;
}

ServerRoutes::ServerRoutes(ServerContext context, std::shared_ptr<const Clock> clock)
    : m_context(context), m_clock(clock), m_infoLimiter(60, clock), m_pairLimiter(10, clock),
      m_transferLimiter(20, clock),
      m_receiveSessions(std::make_unique<ReceiveSessions>(
          m_context, m_transferLimiter, receiveSessionServices(m_context.container()))) {}

void ServerRoutes::registerRoutes(const QString& alias, const QString& fingerprint, int port,
                                  Router& router) {
    const RouteValues values{alias, fingerprint, port};
    const auto path = [](ApiRoute route) { return apiRoutePath(route); };
    router.add("GET", path(ApiRoute::info), kJsonBodyLimit,
               [this, values](RequestPtr request) { return handleInfo(*this, values, request); });
    router.add("POST", path(ApiRoute::hello), kJsonBodyLimit,
               [this, values](RequestPtr request) { return handleHello(*this, values, request); });
    router.add("POST", path(ApiRoute::pair), kJsonBodyLimit,
               [this, values](RequestPtr request) { return handlePair(*this, values, request); });
    router.add("POST", path(ApiRoute::notify), kJsonBodyLimit,
               [this](RequestPtr request) { return handleNotify(*this, request); });
    router.add("POST", path(ApiRoute::capture), kJsonBodyLimit,
               [this](RequestPtr request) { return handleCapture(*this, request); });
    ReceiveSessions* sessions = m_receiveSessions.get();
    router.add("POST", path(ApiRoute::preUpload), kPreUploadBodyLimit,
               [sessions](RequestPtr request) { return sessions->handlePreUpload(request); });
    // The file's own announced size bounds an upload; its handler checks it.
    router.add("POST", path(ApiRoute::upload), kUnlimitedBody,
               [sessions](RequestPtr request) { return sessions->handleUpload(request); });
    router.add("POST", QString::fromLatin1(kCancelRoutePath), kJsonBodyLimit,
               [sessions](RequestPtr request) { return sessions->handleCancel(request); });
    router.add("POST", path(ApiRoute::show), kJsonBodyLimit,
               [this](RequestPtr request) { return handleShow(*this, request); });
}

bool isDiscoverable(ServerRoutes& routes) {
    return routes.context().container().read<NearbyDevicesAccessProvider>().isDiscoverable();
}

} // namespace gp
