#include "platform/linux/x11_taskbar.h"

#include <QGuiApplication>
#include <QWindow>

#include <stdexcept>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace gp::host {

namespace {

// Only the xcb platform has an X connection (the offscreen one may answer the interface too).
xcb_connection_t* x11Connection() {
    if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        throw std::runtime_error(std::string("The window manager's atom ") + name +
                                 " is unavailable");
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// EWMH: a mapped window asks the window manager through a client message to the root window;
// an unmapped one carries the state in its own property, read by the manager when it maps it.
void setX11SkipTaskbar(xcb_connection_t* connection, xcb_window_t window, bool skip, bool mapped) {
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (mapped) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state;
        event.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        event.data.data32[1] = skipTaskbar;
        event.data.data32[3] = 1; // from a normal application
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        const auto cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
        std::vector<xcb_atom_t> atoms;
        if (reply) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            for (int i = 0; i < count; ++i)
                if (values[i] != skipTaskbar)
                    atoms.push_back(values[i]);
            free(reply);
        }
        if (skip)
            atoms.push_back(skipTaskbar);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
    }
    xcb_flush(connection);
}

} // namespace

void X11Taskbar::setSkipTaskbar(QWindow& window, bool skip) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    setX11SkipTaskbar(connection, static_cast<xcb_window_t>(window.winId()), skip,
                      window.isVisible());
}

void X11Taskbar::setDarkTitleBar(QWindow& window, bool dark) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    const char* value = dark ? "dark" : "light";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), variant, utf8, 8,
                        static_cast<uint32_t>(qstrlen(value)), value);
    xcb_flush(connection);
}

} // namespace gp::host
