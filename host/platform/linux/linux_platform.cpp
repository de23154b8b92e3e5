/*
 * Assembles the Linux set of facilities, with every slot filled.
 */
#include "platform/host_platform.h"
#include "platform/linux/clipboard_pasteboard.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_display_wake.h"
#include "platform/linux/x11_window_list.h"
#include "platform/linux/xdg_login_item.h"
#include "platform/linux/xdg_url_opener.h"

namespace gp::host {

namespace {
// X11 lets every client read the screen: there is no permission to ask for.
class X11CapturePermission : public CapturePermission {
public:
    // Constant answers keep the handler's capture calls working without a prompt.
    bool preflight() override { return true; }
    bool request() override { return true; }
};
} // namespace

HostPlatform createLinuxPlatform() {
    HostPlatform platform;
    // One connection serves both the window list and the display wake, and lives until both are
    // gone. It takes no lock of its own, so the two must not use it at the same time.
    auto x11 = std::make_shared<X11Connection>();
    platform.windows = std::make_shared<X11WindowList>(x11);
    platform.capture = std::make_shared<X11CapturePermission>();
    platform.display = std::make_shared<X11DisplayWake>(x11);
    platform.pasteboard = std::make_shared<ClipboardPasteboard>();
    platform.loginItem = std::make_shared<XdgLoginItem>(XdgLoginItem::forThisProgram());
    platform.urls = std::make_shared<XdgUrlOpener>();
    return platform;
}

} // namespace gp::host
