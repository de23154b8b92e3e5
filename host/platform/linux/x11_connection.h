#pragma once
// A connection of the host's own to an X display, opened at first use and opened again after
// it broke. Independent of the toolkit's display connection.

#include <QByteArray>

struct xcb_connection_t;

namespace gp::host {

class X11Connection {
public:
    // `display` as in $DISPLAY; empty for $DISPLAY itself.
    explicit X11Connection(QByteArray display = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The connection; null when no X display answers.
    xcb_connection_t* get();
    // The default screen's root window (valid after get() answered a connection).
    unsigned rootWindow() const { return m_root; }

private:
    QByteArray m_display;
    xcb_connection_t* m_connection = nullptr;
    unsigned m_root = 0;
};

} // namespace gp::host
