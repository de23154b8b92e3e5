#pragma once
// Whether a request comes from the device it names: peers present their certificate on every
// request, so a claimed or stored fingerprint must be the one of the presented certificate.

#include "peer_link/server/http_message.h"

namespace gp {

inline bool isPresentedBy(const HttpRequest& request, const QString& fingerprint) {
    return request.clientFingerprint && !fingerprint.isEmpty() &&
           request.clientFingerprint->compare(fingerprint, Qt::CaseInsensitive) == 0;
}

// The reply to a request that names another device than the one that sent it.
inline constexpr const char* kNotPresentedMessage =
    "The client certificate does not belong to the named device";

} // namespace gp
