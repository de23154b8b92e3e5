#pragma once
// The multicast operations that the discovery restart drives.

#include "discovery/nearby/nearby_services.h"

namespace gp {

class MulticastControl : public NearbyAnnouncer {
public:
    virtual void clearInterfaceCache() = 0;
    virtual QCoro::Task<> startMulticastListener() = 0;
    // Whether it had been running.
    virtual QCoro::Task<bool> stopMulticastListener() = 0;
    // The exit announcement, then a wait for the queued listener operations.
    virtual QCoro::Task<> announceExitAndDrain() = 0;
};

} // namespace gp
