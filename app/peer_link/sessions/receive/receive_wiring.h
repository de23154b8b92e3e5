#pragma once
// The receive session's services as the running app provides them.

#include "peer_link/sessions/receive/receive_session_services.h"

namespace gp {

// Each service is read from the container when it is used, not when the server is created.
ReceiveSessionServices receiveSessionServices(ProviderContainer& container);

} // namespace gp
