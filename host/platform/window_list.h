#pragma once
// The on-screen windows, front to back, as the host channel's window methods read them.

#include <QList>
#include <QVariantMap>

#include <optional>

namespace gp::host {

// Keys of one entry. Each value is an integer when known; an entry may lack any of them.
inline constexpr const char* kWindowLayer = "layer";   // 0 for normal application windows
inline constexpr const char* kWindowNumber = "number"; // the system's window id
inline constexpr const char* kWindowOwnerPid = "ownerPid";
// True on the window that has the user's focus, where the system says which one that is: it
// is the front window as the user sees it, even when an always-on-top window covers it.
inline constexpr const char* kWindowFocused = "focused";

class WindowList {
public:
    virtual ~WindowList() = default;
    // On-screen windows without desktop elements, frontmost first; nothing when the system
    // gives no list.
    virtual std::optional<QList<QVariantMap>> onScreenWindows() = 0;
};

} // namespace gp::host
