#pragma once
// Which addresses of a resolved service are dialled, and in which order: apart from the service
// object, so the rule can be driven with any TXT record an advertiser may publish.

#include "discovery/mdns/mdns_backend.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace gp {

// The service's IPv4 addresses and the usable ones of its "ip4" TXT value, each once, best
// first for a device whose own addresses are `localIps` and that last saw the peer at
// `lastKnown`. A TXT address is only a claim of whoever advertised: it is kept when it lies in
// a private or link-local range, or when the resolve found the service there too.
QStringList rankCandidateAddresses(const MdnsServiceInfo& service, const QList<QString>& localIps,
                                   const std::optional<QString>& lastKnown);

} // namespace gp
