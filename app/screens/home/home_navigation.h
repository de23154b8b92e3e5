#pragma once
// The home page's navigation rules, apart from the views that show them: which layout a width
// gets, what a selection in each form of the navigation list does, and which app icon suits a
// screen.

#include "screens/home/home_tab.h"

#include <QString>

#include <optional>

namespace gp {

// Below this window width the home page is compact: top bar, drawer and bottom bar.
inline constexpr double kWideLayoutMinWidth = 700;

inline bool isCompactHomeLayout(double windowWidth) {
    return windowWidth < kWideLayoutMinWidth;
}

// The navigation list is a drawer in the compact layout and a side panel in the wide one.
enum class NavigationForm { drawer, panel };

// What choosing an entry of the navigation list does.
struct NavigationStep {
    enum class Kind { selectTab, pushSettings, pushAbout, confirmServerRestart };
    Kind kind;
    HomeTab tab = HomeTab::capture; // for selectTab
    bool operator==(const NavigationStep&) const = default;
};

// The drawer shows settings and about as pushed pages, because the compact layout has no room
// for them as tabs; the panel shows them as tabs, and its entry 5 is the server error. An index
// below 0 does nothing.
std::optional<NavigationStep> navigationStep(NavigationForm form, int index);

// The bottom bar has capture, gallery and devices; on settings or about it marks capture.
int bottomBarIndex(HomeTab current);

// Settings and about are no tabs of the compact layout: it falls back to capture.
inline bool needsCompactFallback(HomeTab current) {
    return static_cast<int>(current) > 2;
}

// The app icon that is sharp at the screen's pixel ratio without being needlessly large.
QString appIconPath(double devicePixelRatio);

} // namespace gp
