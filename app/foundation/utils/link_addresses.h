#pragma once
// Every web address the app opens, in one place.

namespace gp {

// The user guide, opened by the capture tab's "Need help?".
inline constexpr const char* kUserGuideUrl = "https://glanceport.example/guide";

} // namespace gp
