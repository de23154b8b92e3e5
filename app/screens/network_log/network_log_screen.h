#pragma once
// The network log and diagnostics page over the app's providers, pushed on the root's
// navigator (nothing while no root is mounted).

#include "foundation/providers/provider_container.h"
#include "screens/network_log/network_log_view_model.h"

namespace gp {

class Navigator;

// The page's dependencies from the providers: the clipboard, the confirmation dialog on the
// navigator and the reset of the app's persistence.
NetworkLogViewModel::Dependencies networkLogDependencies(ProviderContainer& container);
// Pushes the page with its model, which it owns.
void showNetworkLogPage(Navigator& navigator, NetworkLogViewModel::Dependencies dependencies);
void openNetworkLogPage(ProviderContainer& container);

} // namespace gp
