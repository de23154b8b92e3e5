#pragma once
// The one symbol that the app library exports for the host program.

#include "glanceport/engine/messenger.h"
#include "glanceport/engine/taskbar.h"

#include <QStringList>

class QQuickWindow;

namespace gp::engine {

struct AppEntryArguments {
    int abiVersion;
    QQuickWindow* window;  // hidden main window, owned by the host
    Messenger* messenger;  // owned by the host, outlives the app
    QStringList arguments; // process arguments without the program name
    Taskbar* taskbar;      // owned by the host, outlives the app
};

inline constexpr int kAppEntryAbiVersion = 3;
inline constexpr const char* kAppEntrySymbol = "glanceport_app_entry";

using AppEntryFunction = void (*)(const AppEntryArguments*);

} // namespace gp::engine
