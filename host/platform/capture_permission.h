#pragma once
// Whether this program may record the screen.

namespace gp::host {

class CapturePermission {
public:
    virtual ~CapturePermission() = default;
    // Asks nobody.
    virtual bool preflight() = 0;
    // May put up the system's prompt; answers the result.
    virtual bool request() = 0;
};

} // namespace gp::host
