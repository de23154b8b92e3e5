#pragma once
// The app's send sessions, built from its HTTP clients, progress and network log.

#include "foundation/providers/provider_container.h"
#include "peer_link/sessions/send/send_sessions.h"

namespace gp {

struct SendSessionsProvider {
    using Value = SendSessions;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

// The receive side's cancel route reaching these sessions: a receiver stops the session that
// sends to it.
bool cancelSendSessionOfReceiver(SendSessions& sessions, const QString& remoteSessionId,
                                 const QString& remoteIp);

} // namespace gp
