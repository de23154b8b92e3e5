/*
 * Finds out whether the display sleeps, through DPMS or the screen saver, and wakes it by undoing
 * both. Each public call fetches the connection anew, and a missing one reads as awake or as a
 * failed wake.
 */
#include "platform/linux/x11_display_wake.h"

#include "platform/linux/x11_connection.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace gp::host {

namespace {

// Needed before any extension request: xcb shuts the connection down when one is sent for an
// absent extension.
bool hasExtension(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

// DPMS is enabled and the monitor is in standby, suspend or off.
bool dpmsAsleep(xcb_connection_t* c) {
    if (!hasExtension(c, &xcb_dpms_id))
        return false;
    xcb_dpms_info_reply_t* info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
    // With DPMS disabled the power level does not count.
    const bool asleep = info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
    std::free(info);
    return asleep;
}

bool screenSaverActive(xcb_connection_t* c, xcb_window_t root) {
    if (!hasExtension(c, &xcb_screensaver_id))
        return false;
    xcb_screensaver_query_info_reply_t* info =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr);
    const bool active = info && (info->state == XCB_SCREENSAVER_STATE_ON ||
                                 info->state == XCB_SCREENSAVER_STATE_CYCLE);
    std::free(info);
    return active;
}

bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    // Waits for the server's verdict, which works only for the _checked requests.
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

} // namespace

bool X11DisplayWake::isAsleep() {
    xcb_connection_t* c = m_connection->get();
    return c && (dpmsAsleep(c) || screenSaverActive(c, m_connection->rootWindow()));
}

bool X11DisplayWake::declareUserActivity() {
    xcb_connection_t* c = m_connection->get();
    if (!c)
        return false;
    bool ok = true;
    if (hasExtension(c, &xcb_dpms_id) && dpmsAsleep(c))
        ok = succeeded(c, xcb_dpms_force_level_checked(c, XCB_DPMS_DPMS_MODE_ON));
    // The reset stands left of && so that it is sent even if the DPMS step failed.
    ok = succeeded(c, xcb_force_screen_saver_checked(c, XCB_SCREEN_SAVER_RESET)) && ok;
    // Asks again, since an accepted request does not prove that the display woke.
    return ok && !isAsleep();
}

} // namespace gp::host
