/*
 * Opens the X connection lazily and replaces it once it has failed, so a pointer from an earlier
 * get() may be dead after the next.
 */
#include "platform/linux/x11_connection.h"

#include <xcb/xcb.h>

namespace gp::host {

X11Connection::X11Connection(QByteArray display) : m_display(std::move(display)) {}

X11Connection::~X11Connection() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

xcb_connection_t* X11Connection::get() {
    if (m_connection && !xcb_connection_has_error(m_connection))
        return m_root ? m_connection : nullptr;
    // A failed connection still has to be disconnected to free its memory.
    if (m_connection)
        xcb_disconnect(m_connection);
    int screen = 0;
    m_connection = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &screen);
    m_root = 0;
    if (xcb_connection_has_error(m_connection))
        return nullptr;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        // The display string picks the screen: ":0.1" gives 1, the second root.
        if (i == screen) {
            m_root = it.data->root;
            break;
        }
    }
    return m_root ? m_connection : nullptr;
}

} // namespace gp::host
