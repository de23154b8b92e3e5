#pragma once
// Wakes the main display when it sleeps.

namespace gp::host {

class DisplayWake {
public:
    virtual ~DisplayWake() = default;
    virtual bool isAsleep() = 0;
    // Declares user activity so the display comes back; true when that worked.
    virtual bool declareUserActivity() = 0;
};

} // namespace gp::host
