#pragma once
// The time from avahi-publish in B (with a fake peer of B's identity serving) to B's listing at
// A, whose mDNS service browses through its own avahi-daemon.

#include "discovery/nearby/nearby_devices_notifier.h"
#include "support/e2e_instances.h"

#include <vector>

namespace gp::bench {

// The milliseconds of each run after a warm-up run; empty when one run failed (said why).
std::vector<double> mdnsListingTimes(const test::NamespacePair& net, NearbyDevicesNotifier& nearby,
                                     NetworkLogNotifier& log, const QString& ownFingerprint,
                                     const QString& peerFingerprint, const QString& peerAddress,
                                     int peerPort, int runs);

} // namespace gp::bench
