#pragma once
// The routes through which peers introduce themselves (hello), pair after the user's approval
// (pair) and report a capture's outcome (notify), and through which a second start of the app
// brings this instance's window up (show).

#include "foundation/timing/one_shot_timer.h"
#include "peer_link/server/server_routes.h"

#include <functional>

namespace gp {

QCoro::Task<HttpReply> handleHello(ServerRoutes& routes, RouteValues values, RequestPtr request);
QCoro::Task<HttpReply> handlePair(ServerRoutes& routes, RouteValues values, RequestPtr request);
QCoro::Task<HttpReply> handleNotify(ServerRoutes& routes, RequestPtr request);
QCoro::Task<HttpReply> handleShow(ServerRoutes& routes, RequestPtr request);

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
