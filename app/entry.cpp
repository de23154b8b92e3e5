// The app library's one entry for the host program.

#include "composition/app_context.h"
#include "composition/bootstrap.h"
#include "foundation/async.h"
#include "glanceport/engine/app_entry.h"

// Does nothing on null arguments or a different ABI version. Otherwise it fills the shared app
// context first and then starts appMain detached, because that coroutine begins running within the
// call itself.
extern "C" Q_DECL_EXPORT void glanceport_app_entry(const gp::engine::AppEntryArguments* args) {
    if (!args || args->abiVersion != gp::engine::kAppEntryAbiVersion)
        return;
    auto& context = gp::appContext();
    context.window = args->window;
    context.messenger = args->messenger;
    context.arguments = args->arguments;
    context.taskbar = args->taskbar;
    gp::runDetached(gp::appMain(args->arguments), QStringLiteral("Start-up failed"));
}
