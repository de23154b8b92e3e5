#pragma once
// What the host handed to the app library, and the container once start-up built it. Only the
// composition root reads it: it hands each piece to the providers that need it.

#include "foundation/providers/provider_container.h"
#include "foundation/window/main_window.h"
#include "glanceport/engine/messenger.h"
#include "glanceport/engine/taskbar.h"

#include <QPointer>
#include <QQuickWindow>
#include <QStringList>

#include <functional>
#include <memory>

namespace gp {

struct AppContext {
    QPointer<QQuickWindow> window;
    engine::Messenger* messenger = nullptr;
    engine::Taskbar* taskbar = nullptr;
    QStringList arguments;
    // The window manager's side of `window`, from start-up on (before the container).
    std::shared_ptr<MainWindow> mainWindow;
    // Values the host puts in place of the app's own, set last when the container is built
    // (a test's whole instance shortens a bound there); the app's own host sets none.
    std::function<void(ProviderContainer&)> overrides;
    std::shared_ptr<ProviderContainer> container;
};

AppContext& appContext();

} // namespace gp
