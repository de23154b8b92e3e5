/*
 * Opens its own X connection, copies an image into a pixmap and creates a window with that pixmap
 * as background. The constructor leaves the window unmapped so that its properties are in place
 * before show maps it and waits for the server's notice. The later calls use the same connection,
 * and closing it in the destructor also removes the window.
 */
#pragma once
// A top-level window on a test's X server whose pixels are a known pattern (its background
// pixmap, so the server repaints it by itself). Tests that include this link xcb.

#include <QImage>
#include <QPoint>
#include <QString>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>

namespace gp::test {

// Stands outside XTestWindow because a nested struct with default member initialisers could not
// serve as a default argument inside the class.
struct XTestWindowOptions {
    QString windowType; // e.g. "_NET_WM_WINDOW_TYPE_DOCK"; empty for none
    long pid = -1;      // _NET_WM_PID when >= 0
    // True keeps the window manager out: the server maps and places the window without asking it.
    bool overrideRedirect = false;
    QString state; // one _NET_WM_STATE atom set before mapping, e.g. "_NET_WM_STATE_ABOVE"
};

class XTestWindow {
public:
    using Options = XTestWindowOptions;

    // RGB32 has four bytes per pixel and no padding between rows, so several rows can be sent as
    // one block. This fits a root window of depth 24 stored in 32 bits.
    XTestWindow(const QString& display, QPoint position, QImage pattern,
                const Options& options = Options())
        : m_pattern(pattern.convertToFormat(QImage::Format_RGB32)) {
        m_c = xcb_connect(display.toLatin1().constData(), nullptr);
        // xcb_connect returns an object even on failure, and the destructor still has to release
        // it. id() then stays 0.
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const auto w = uint16_t(m_pattern.width()), h = uint16_t(m_pattern.height());
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, screen->root_depth, pixmap, screen->root, w, h);
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
        for (int y = 0; y < h; y += 16) { // in strips, below the request size limit
            // A pattern 40 rows high goes out as 16, 16 and 8 rows; at 640 pixels wide a full
            // strip is 16 * 640 * 4 = 40960 bytes.
            const int rows = std::min(16, h - y);
            xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, uint16_t(rows), 0,
                          int16_t(y), 0, screen->root_depth, uint32_t(rows) * w * 4,
                          m_pattern.constScanLine(y));
        }
        m_id = xcb_generate_id(m_c);
        // The values must follow the order of the mask bits: back pixmap, override redirect, event
        // mask. Without the structure events, show would never see its map notice.
        const uint32_t values[] = {pixmap, options.overrideRedirect ? 1u : 0u,
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(
            m_c, XCB_COPY_FROM_PARENT, m_id, screen->root, int16_t(position.x()),
            int16_t(position.y()), w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        // Ask the window manager to keep the requested place.
        const uint32_t hints[18] = {(1u << 0) | (1u << 2), uint32_t(position.x()),
                                    uint32_t(position.y())};
        // The first word holds the flags for a user-set and a program-set position, 1 | 4 = 5,
        // followed by x and y; the other words stay 0.
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        if (!options.windowType.isEmpty()) {
            const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
            const xcb_atom_t value = atom(options.windowType);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_id, type, XCB_ATOM_ATOM, 32, 1,
                                &value);
        }
        // A client may write its state directly only before mapping; once mapped, a change has to
        // be requested from the window manager.
        if (!options.state.isEmpty()) {
            const xcb_atom_t value = atom(options.state);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_id, atom("_NET_WM_STATE"),
                                XCB_ATOM_ATOM, 32, 1, &value);
        }
        if (options.pid >= 0) {
            const uint32_t pid = uint32_t(options.pid);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_id, atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        xcb_free_gc(m_c, gc);
        xcb_flush(m_c);
    }
    // Disconnecting makes the server free what this client created, the window and its pixmap
    // included.
    ~XTestWindow() {
        if (m_c)
            xcb_disconnect(m_c);
    }
    XTestWindow(const XTestWindow&) = delete;
    XTestWindow& operator=(const XTestWindow&) = delete;

    uint32_t id() const { return m_id; }
    const QImage& pattern() const { return m_pattern; }

    // Maps the window and waits (bounded) until the server reports it mapped.
    bool show() {
        xcb_map_window(m_c, m_id);
        xcb_flush(m_c);
        return waitFor(XCB_MAP_NOTIFY);
    }
    // Only sends the request and does not wait. For a managed window the window manager receives
    // it and decides.
    void raise() {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_c, m_id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(m_c);
    }
    // Where the window's top-left pixel is on the screen now.
    QPoint screenPosition() {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        auto* r = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, m_id, screen->root, 0, 0), nullptr);
        // (-1, -1) stands for a failed query, though a window can really be there too.
        const QPoint p = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
        std::free(r);
        return p;
    }

    // A pattern in which no two nearby pixels share a colour.
    static QImage gradient(int width, int height, int seed = 0) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y,
                               qRgb((x * 7 + seed) % 256, (y * 5 + seed) % 256,
                                    (x * 3 + y * 11 + seed) % 256));
        return image;
    }

private:
    // Creates the atom when the server has none of that name, and blocks for the reply. A failed
    // request gives XCB_ATOM_NONE.
    xcb_atom_t atom(const QString& name) {
        const QByteArray n = name.toLatin1();
        auto* r = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(n.size()), n.constData()), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // Gives up after 100 rounds of at most 100 ms, about ten seconds. Events of other types are
    // dropped, so they cannot be waited for afterwards.
    bool waitFor(uint8_t type) {
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        for (int rounds = 0; rounds < 100; ++rounds) {
            // Empties xcb's queue before polling: an event already read from the socket would not
            // wake poll.
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                // The top bit marks events sent by another client and is masked off to compare the
                // type alone.
                const bool match = (e->response_type & 0x7f) == type;
                std::free(e);
                if (match)
                    return true;
            }
            if (::poll(&fd, 1, 100) < 0)
                return false;
        }
        return false;
    }

    xcb_connection_t* m_c = nullptr;
    uint32_t m_id = 0;
    QImage m_pattern;
};

} // namespace gp::test
