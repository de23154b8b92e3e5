#pragma once
// The single-instance hand-over: a second start asks the instance already serving on this
// machine to show its window, and ends itself when that instance answered.

#include "peer_link/client/http_client.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace gp {

// POSTs to the show route of 127.0.0.1:port with the app identifier. True only for a 2xx answer
// from a server that presents this device's own certificate, within `deadline` overall, so
// neither a hung instance nor another program on the port can stop or hold up the start.
// Never throws.
QCoro::Task<bool>
handOverToRunningInstance(TlsIdentity identity, QString ownFingerprint, int port,
                          std::chrono::milliseconds deadline = std::chrono::milliseconds(100));

} // namespace gp
