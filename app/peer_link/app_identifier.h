#pragma once
// The app's fixed identifier: a second start sends it to the show route of the running
// instance, which compares it with this same constant.

namespace gp {

inline constexpr const char* kAppIdentifier = "org.glanceport.desktop.app01"; // 28 characters

} // namespace gp
