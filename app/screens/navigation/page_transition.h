#pragma once
// How a pushed page comes in and goes out. Each route keeps the style it was pushed with, so
// it also leaves with it.

#include <chrono>

namespace gp {

enum class PageTransition {
    // The style's own page route of the platform.
    platform,
    // In and out at once.
    none,
    // In from the trailing edge, out the same way; a swipe from the leading edge pops it.
    slide,
    // Fades in and out, 300 ms each way.
    fade,
};

// The app-wide style of pushes that name none; the start-up sets sliding on desktops.
PageTransition defaultPageTransition();
void setDefaultPageTransition(PageTransition transition);

// The fade's duration each way.
inline constexpr std::chrono::milliseconds kFadeTransitionDuration(300);

} // namespace gp
