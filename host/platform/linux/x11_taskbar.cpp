/*
 * Sets a window's skip-taskbar state and its title bar's theme variant on the toolkit's X
 * connection. For a visible window the state change goes to the window manager as a client
 * message; for a hidden one it is written straight into the window's _NET_WM_STATE property. If
 * the manager still holds the hidden window, setSkipTaskbar also leaves an entry in
 * m_afterWithdrawal, and nativeEventFilter writes the state again once property events show the
 * window withdrawn.
 */
#include "platform/linux/x11_taskbar.h"

#include <QCoreApplication>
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

// Waits for the server's reply, so each call costs a round trip. The 0 asks the server to create a
// missing atom, so a null reply means a failed request, not an unknown name.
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

// EWMH: a mapped window asks the window manager through a client message to the root window.
void askWindowManager(xcb_connection_t* connection, xcb_window_t window, bool skip) {
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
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
    xcb_flush(connection);
}

// The window's own state atoms but the skip-taskbar one, and whether that one is among them.
std::vector<xcb_atom_t> ownStateWithoutSkip(xcb_connection_t* connection, xcb_window_t window,
                                            bool* skips) {
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const auto cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::vector<xcb_atom_t> atoms;
    *skips = false;
    // A window without the property still gets a reply, of length 0, so it ends like a failed
    // request: no atoms and *skips false.
    if (reply) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i) {
            if (values[i] != skipTaskbar)
                atoms.push_back(values[i]);
            else
                *skips = true;
        }
        free(reply);
    }
    return atoms;
}

// An unmapped window carries the state in its own property, which the manager reads when it
// maps the window again. Nothing is written when the property says so already.
void writeOwnState(xcb_connection_t* connection, xcb_window_t window, bool skip,
                   bool unlessAlready = false) {
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    bool skips = false;
    std::vector<xcb_atom_t> atoms = ownStateWithoutSkip(connection, window, &skips);
    // Writing the property raises another PropertyNotify for this window, which brings
    // nativeEventFilter back here; this return ends that cycle.
    if (unlessAlready && skips == skip)
        return;
    // The list comes without the skip atom, so it is added at most once and the other states
    // survive the replacement: {above, skip} with skip false is written back as {above}.
    if (skip)
        atoms.push_back(internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
}

// ICCCM: the window manager keeps WM_STATE Normal or Iconic while it manages the window, and
// sets it Withdrawn or removes it once it let the window go.
bool isManaged(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t wmState = internAtom(connection, "WM_STATE");
    const auto cookie = xcb_get_property(connection, 0, window, wmState, wmState, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    // A missing property has length 0 and counts as unmanaged. Withdrawn is 0, Normal 1 and Iconic
    // 3, so a nonzero value means managed.
    const bool managed = xcb_get_property_value_length(reply) >= 4 &&
                         *static_cast<const uint32_t*>(xcb_get_property_value(reply)) != 0;
    free(reply);
    return managed;
}

} // namespace

X11Taskbar::X11Taskbar() {
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

X11Taskbar::~X11Taskbar() {
    // instance() is null once the application object is gone, and then there is no filter to
    // remove.
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void X11Taskbar::setSkipTaskbar(QWindow& window, bool skip) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (window.isVisible()) {
        // Drops what an earlier hide remembered, so a later property event can't write that old
        // value over this request.
        m_afterWithdrawal.erase(id);
        askWindowManager(connection, id, skip);
        return;
    }
    // Asked before writing: a withdrawal in between still reports its WM_STATE change here.
    if (isManaged(connection, id))
        m_afterWithdrawal[id] = Wanted{skip, false};
    else
        m_afterWithdrawal.erase(id);
    writeOwnState(connection, id, skip);
}

bool X11Taskbar::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // With nothing pending, events skip the round trips below. Every path returns false, so the
    // toolkit still handles the event.
    if (m_afterWithdrawal.empty() || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by a client through SendEvent; without it 156 becomes 28,
    // PropertyNotify, so both forms match.
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    const auto it = m_afterWithdrawal.find(change->window);
    xcb_connection_t* connection = x11Connection();
    if (it == m_afterWithdrawal.end() || !connection)
        return false;
    // Either property may change last during a withdrawal, so a change to either one leads to the
    // check below.
    if (change->atom != internAtom(connection, "WM_STATE") &&
        change->atom != internAtom(connection, "_NET_WM_STATE"))
        return false;
    // Still managed with no withdrawal seen means the hide is not finished, so the entry waits;
    // managed after a withdrawal means the window was taken back.
    if (isManaged(connection, change->window)) {
        if (it->second.withdrawn)
            m_afterWithdrawal.erase(it);
        return false;
    }
    // The entry stays after this write, so if the state is dropped later, that change is caught
    // too.
    it->second.withdrawn = true;
    writeOwnState(connection, change->window, it->second.skip, true);
    return false;
}

void X11Taskbar::setDarkTitleBar(QWindow& window, bool dark) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    const char* value = dark ? "dark" : "light";
    // Format 8 counts bytes and no terminator is stored: "dark" is 4 bytes, "light" 5.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), variant, utf8, 8,
                        static_cast<uint32_t>(qstrlen(value)), value);
    xcb_flush(connection);
}

} // namespace gp::host
