#pragma once
// The on-screen windows, front to back, as the host channel's window methods read them.

#include <QList>
#include <QVariantMap>

#include <optional>

namespace gp::host {

// Keys of one entry. Each value is an integer when known; an entry may lack any of them.
// 0 for normal application windows; always-on-top windows float above them, as on macOS.
inline constexpr const char* kWindowLayer = "layer";
inline constexpr const char* kWindowNumber = "number"; // the system's window id
inline constexpr const char* kWindowOwnerPid = "ownerPid";
// True on the window that has the user's focus, where the system says which one that is. Only
// the tray's on-top test looks at it; the front window of a capture is the stacking order's.
inline constexpr const char* kWindowFocused = "focused";

class WindowList {
public:
    virtual ~WindowList() = default;
    // On-screen windows without desktop elements, frontmost first; nothing when the system
    // gives no list.
    virtual std::optional<QList<QVariantMap>> onScreenWindows() = 0;
};

} // namespace gp::host
