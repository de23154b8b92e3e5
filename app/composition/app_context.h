#pragma once
// What the host handed to the app library, and the container once start-up built it. Code
// outside any screen (exit routine, power events) reaches the providers through it.

#include "foundation/providers/provider_container.h"
#include "glanceport/engine/messenger.h"

#include <QPointer>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

namespace gp {

struct AppContext {
    QPointer<QQuickWindow> window;
    engine::Messenger* messenger = nullptr;
    QStringList arguments;
    std::shared_ptr<ProviderContainer> container;
};

AppContext& appContext();

} // namespace gp
