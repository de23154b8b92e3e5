#pragma once
// The running root's navigator and notice host, for the view models that open dialogs or show
// notices of their own: set while a root is mounted, null otherwise.

#include "foundation/providers/provider_container.h"
#include "screens/navigation/navigator.h"
#include "screens/notices/notice_host.h"

#include <QPointer>

namespace gp {

struct ScreenRoutes {
    QPointer<Navigator> navigator;
    QPointer<NoticeHost> notices;
};

struct ScreenRoutesProvider {
    using Value = ScreenRoutes;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<ScreenRoutes>();
    }
};

} // namespace gp
