#pragma once
// Every web address the app opens, in one place. They lie under the reserved ".example" domain
// until the pages exist.

namespace gp {

// The user guide, opened by the capture tab's "Need help?".
inline constexpr const char* kUserGuideUrl = "https://glanceport.example/guide";

// The maker's web site (the About page's link, labelled with its host name) and its contact
// page ("Send feedback").
inline constexpr const char* kMakerSiteUrl = "https://glanceport.example";
inline constexpr const char* kContactUrl = "https://glanceport.example/contact";
// The product's home page, terms of use and privacy policy.
inline constexpr const char* kHomepageUrl = "https://glanceport.example/app";
inline constexpr const char* kTermsOfUseUrl = "https://glanceport.example/terms";
inline constexpr const char* kPrivacyPolicyUrl = "https://glanceport.example/privacy";

// The maker's name on the About page's copyright line.
inline constexpr const char* kMakerName = "Glanceport";

} // namespace gp
