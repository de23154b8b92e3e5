#pragma once
// What the capture step shows the user; the screens implement it.

#include <functional>

namespace gp {

class CaptureNotices {
public:
    virtual ~CaptureNotices() = default;
    // The error notice "No screen capture permission" with its "Settings" action, both texts
    // from the current translations; `openSettings` runs when the action is pressed.
    virtual void showCapturePermissionMissing(std::function<void()> openSettings) = 0;
};

} // namespace gp
