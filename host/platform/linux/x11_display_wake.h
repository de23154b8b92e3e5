#pragma once
// Display sleep on an X display: DPMS power saving or an active screen saver.

#include "platform/display_wake.h"

#include <memory>

namespace gp::host {

class X11Connection;

class X11DisplayWake : public DisplayWake {
public:
    explicit X11DisplayWake(std::shared_ptr<X11Connection> connection)
        : m_connection(std::move(connection)) {}
    bool isAsleep() override;
    // Forces the display on and resets the screen saver, as user input would.
    bool declareUserActivity() override;

private:
    std::shared_ptr<X11Connection> m_connection;
};

} // namespace gp::host
