#pragma once
// What the host program handed to the app library with its entry: the main window, the
// messenger and the window system's taskbar. The composition root sets them when it builds the
// container; a container built without them (tests) has none of them.

#include "foundation/providers/provider_container.h"
#include "glanceport/engine/messenger.h"
#include "glanceport/engine/taskbar.h"

#include <QPointer>
#include <QQuickWindow>

#include <memory>

namespace gp {

struct HostHandles {
    QPointer<QQuickWindow> window;
    engine::Messenger* messenger = nullptr;
    engine::Taskbar* taskbar = nullptr;
};

struct HostHandlesProvider {
    using Value = HostHandles;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<HostHandles>();
    }
};

} // namespace gp
