#pragma once
// The system facilities the host channel handler needs, one object per facility.

#include "platform/capture_permission.h"
#include "platform/display_wake.h"
#include "platform/login_item.h"
#include "platform/pasteboard.h"
#include "platform/url_opener.h"
#include "platform/window_list.h"

#include <memory>

namespace gp::host {

struct HostPlatform {
    std::shared_ptr<WindowList> windows;
    std::shared_ptr<CapturePermission> capture;
    std::shared_ptr<DisplayWake> display;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<UrlOpener> urls;
};

// This machine's implementations: X11, XDG and the system opener.
HostPlatform createLinuxPlatform();

} // namespace gp::host
