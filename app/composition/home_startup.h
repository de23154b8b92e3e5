#pragma once
// What the home page starts once the app is up, until the home page itself exists: the server
// from the settings (a failure shown as an error notice) and the host's terminate event.

#include "foundation/providers/provider_container.h"
#include "glanceport/engine/messenger.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace gp {

// Starts the server from the settings; a failure is logged and, while the root is mounted,
// shown as an error notice. Never raises.
QCoro::Task<> startServerForHome(std::shared_ptr<ProviderContainer> container);

// Follows the host's power events for "terminate_app": runs `onTerminate`, which ends the
// process; without one the process ends with code 0 at once. Returns the subscription, or -1
// without a messenger.
int subscribeTerminateEvent(engine::Messenger* messenger, std::function<void()> onTerminate = {});

} // namespace gp
