#pragma once
// The routes through which peers introduce themselves (hello), pair after the user's approval
// (pair), ask this desktop for a screenshot (capture) and report a capture's outcome (notify),
// and through which a second start of the app brings this instance's window up (show).

#include "foundation/models/device.h"
#include "foundation/timing/one_shot_timer.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/server/server_routes.h"

#include <functional>

namespace gp {

QCoro::Task<HttpReply> handleHello(ServerRoutes& routes, RouteValues values, RequestPtr request);
QCoro::Task<HttpReply> handlePair(ServerRoutes& routes, RouteValues values, RequestPtr request);
QCoro::Task<HttpReply> handleNotify(ServerRoutes& routes, RequestPtr request);
QCoro::Task<HttpReply> handleShow(ServerRoutes& routes, RequestPtr request);
QCoro::Task<HttpReply> handleCapture(ServerRoutes& routes, RequestPtr request);

// Starts an accepted capture once the reply has left: the request, the requester's stored
// record and the address the request came from.
using CaptureScheduler = std::function<void(CaptureDto, FavoriteDevice, QString)>;
struct CaptureSchedulerProvider {
    using Value = CaptureScheduler;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

// The stored record with this id: a peer names the record kept for it by its pairing id.
inline std::optional<FavoriteDevice> storedWithId(const QList<FavoriteDevice>& devices,
                                                  const QString& id) {
    for (const auto& device : devices)
        if (device.id == id)
            return device;
    return std::nullopt;
}

// The timers of the pairing answer's time limit (tests hand in a fake timeline).
struct PairingTimersProvider {
    using Value = TimerFactory;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<TimerFactory>(systemTimerFactory());
    }
};

// The "blockUnpaired" setting: pair requests only from devices paired before.
struct BlockUnpairedProvider {
    using Value = std::function<bool()>;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
