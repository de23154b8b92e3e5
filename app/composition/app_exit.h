#pragma once
// The app's orderly end. When the host's event loop has returned (aboutToQuit), the server
// stops and the container destroys its values, newest first, while the application object,
// the main window and the host's messenger still exist; nothing of the app is left for the
// static destructors, which run after all of them are gone.

#include "foundation/providers/provider_container.h"

#include <chrono>
#include <memory>

namespace gp {

// The longest the stop of the server may hold up the exit.
inline constexpr std::chrono::milliseconds kServerStopBound{3000};

// Stops the server when the container has one, then clears the container. Runs the event loop
// while the server stops, for at most `bound`.
void endApp(ProviderContainer& container, std::chrono::milliseconds bound = kServerStopBound);

// Calls endApp on the container when the application is about to quit.
void endAppOnQuit(std::shared_ptr<ProviderContainer> container);

} // namespace gp
