#include "platform/linux/x11_window_list.h"

#include "platform/linux/x11_connection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace gp::host {

namespace {

// Layers in the numbering of the window list: 0 for normal application windows, the others
// above it, as docks and menus are.
constexpr qint64 kNormalLayer = 0;
// Always-on-top windows, which macOS keeps on its floating level.
constexpr qint64 kFloatingLayer = 3;
constexpr qint64 kDockLayer = 20;
constexpr qint64 kPopUpLayer = 101;

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The stacking list of a running EWMH window manager, bottom to top; nothing without one.
std::optional<std::vector<xcb_window_t>> managedStacking(xcb_ewmh_connection_t* ewmh,
                                                         xcb_window_t root) {
    xcb_window_t check = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_supporting_wm_check_reply(ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, root),
                                                &check, nullptr))
        return std::nullopt;
    // A stale property of a window manager that has gone points at a window that no longer
    // names itself.
    xcb_window_t self = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_supporting_wm_check_reply(ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, check),
                                                &self, nullptr) ||
        self != check)
        return std::nullopt;
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_stacking_reply(ewmh, xcb_ewmh_get_client_list_stacking(ewmh, 0),
                                                 &list, nullptr))
        return std::nullopt;
    std::vector<xcb_window_t> windows(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return windows;
}

std::optional<std::vector<xcb_window_t>> treeStacking(xcb_connection_t* c, xcb_window_t root) {
    auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children,
                                     children + xcb_query_tree_children_length(tree.get()));
}

bool hasAtom(const xcb_atom_t* atoms, uint32_t count, xcb_atom_t wanted) {
    for (uint32_t i = 0; i < count; ++i)
        if (atoms[i] == wanted)
            return true;
    return false;
}

struct Pending {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t state;
    xcb_get_property_cookie_t pid;
};

} // namespace

// The EWMH atoms of one connection, interned once.
struct X11WindowList::Atoms {
    xcb_ewmh_connection_t ewmh{};
    xcb_connection_t* owner = nullptr;
    ~Atoms() {
        if (owner)
            xcb_ewmh_connection_wipe(&ewmh);
    }
};

X11WindowList::X11WindowList(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection)), m_atoms(std::make_unique<Atoms>()) {}

X11WindowList::~X11WindowList() = default;

std::optional<QList<QVariantMap>> X11WindowList::onScreenWindows() {
    xcb_connection_t* c = m_connection->get();
    if (!c)
        return std::nullopt;
    if (m_atoms->owner != c) {
        // A new connection (the old one broke): its atoms are asked for again.
        if (m_atoms->owner)
            xcb_ewmh_connection_wipe(&m_atoms->ewmh);
        m_atoms->owner = nullptr;
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &m_atoms->ewmh);
        if (!xcb_ewmh_init_atoms_replies(&m_atoms->ewmh, cookies, nullptr))
            return std::nullopt;
        m_atoms->owner = c;
    }
    xcb_ewmh_connection_t* ewmh = &m_atoms->ewmh;
    const xcb_window_t root = m_connection->rootWindow();

    auto stacking = managedStacking(ewmh, root);
    const bool managed = stacking.has_value();
    if (!managed)
        stacking = treeStacking(c, root);
    if (!stacking)
        return std::nullopt;

    // The window manager's focused window (the stacking order puts always-on-top windows
    // above it).
    xcb_window_t focused = XCB_WINDOW_NONE;
    if (managed && !xcb_ewmh_get_active_window_reply(ewmh, xcb_ewmh_get_active_window(ewmh, 0),
                                                     &focused, nullptr))
        focused = XCB_WINDOW_NONE;

    // Ask for everything first, then read the answers: one round trip for the whole list.
    std::vector<Pending> pending;
    pending.reserve(stacking->size());
    for (auto it = stacking->rbegin(); it != stacking->rend(); ++it)
        pending.push_back({*it, xcb_get_window_attributes(c, *it),
                           xcb_ewmh_get_wm_window_type(ewmh, *it), xcb_ewmh_get_wm_state(ewmh, *it),
                           xcb_ewmh_get_wm_pid(ewmh, *it)});

    QList<QVariantMap> entries;
    for (const Pending& p : pending) {
        auto attributes = own(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        xcb_ewmh_get_atoms_reply_t type{};
        const bool typed = xcb_ewmh_get_wm_window_type_reply(ewmh, p.type, &type, nullptr);
        xcb_ewmh_get_atoms_reply_t state{};
        const bool stated = xcb_ewmh_get_wm_state_reply(ewmh, p.state, &state, nullptr);
        uint32_t pid = 0;
        const bool hasPid = xcb_ewmh_get_wm_pid_reply(ewmh, p.pid, &pid, nullptr);

        // Gone, unmapped (iconified windows are unmapped) or hidden: not on screen.
        bool onScreen = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (stated && hasAtom(state.atoms, state.atoms_len, ewmh->_NET_WM_STATE_HIDDEN))
            onScreen = false;
        bool desktop = false;
        qint64 layer = kNormalLayer;
        if (typed) {
            desktop = hasAtom(type.atoms, type.atoms_len, ewmh->_NET_WM_WINDOW_TYPE_DESKTOP);
            if (hasAtom(type.atoms, type.atoms_len, ewmh->_NET_WM_WINDOW_TYPE_DOCK))
                layer = kDockLayer;
            for (xcb_atom_t popUp :
                 {ewmh->_NET_WM_WINDOW_TYPE_MENU, ewmh->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
                  ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU, ewmh->_NET_WM_WINDOW_TYPE_TOOLTIP,
                  ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION, ewmh->_NET_WM_WINDOW_TYPE_COMBO,
                  ewmh->_NET_WM_WINDOW_TYPE_DND})
                if (hasAtom(type.atoms, type.atoms_len, popUp))
                    layer = kPopUpLayer;
        }
        if (layer == kNormalLayer && stated &&
            hasAtom(state.atoms, state.atoms_len, ewmh->_NET_WM_STATE_ABOVE))
            layer = kFloatingLayer;
        // Without a window manager, windows that bypass it are menus and tooltips.
        if (!managed && attributes && attributes->override_redirect)
            layer = kPopUpLayer;
        if (typed)
            xcb_ewmh_get_atoms_reply_wipe(&type);
        if (stated)
            xcb_ewmh_get_atoms_reply_wipe(&state);
        if (!onScreen || desktop)
            continue;

        QVariantMap entry;
        entry.insert(QString::fromLatin1(kWindowLayer), layer);
        entry.insert(QString::fromLatin1(kWindowNumber), qint64(p.window));
        if (hasPid)
            entry.insert(QString::fromLatin1(kWindowOwnerPid), qint64(pid));
        if (p.window == focused)
            entry.insert(QString::fromLatin1(kWindowFocused), true);
        entries << entry;
    }
    return entries;
}

} // namespace gp::host
