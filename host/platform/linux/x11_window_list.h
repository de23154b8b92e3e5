#pragma once
// The window list of an X display: the window manager's stacking list where an EWMH window
// manager runs, else the root window's children.

#include "platform/window_list.h"

#include <memory>

namespace gp::host {

class X11Connection;

class X11WindowList : public WindowList {
public:
    explicit X11WindowList(std::shared_ptr<X11Connection> connection);
    ~X11WindowList() override;
    std::optional<QList<QVariantMap>> onScreenWindows() override;

private:
    struct Atoms;
    std::shared_ptr<X11Connection> m_connection;
    std::unique_ptr<Atoms> m_atoms;
};

} // namespace gp::host
