/*
 * Maps a chosen entry of the navigation list to a step, the current tab to a bottom bar mark, and
 * the pixel ratio to an icon file. The functions keep no state.
 */
#include "screens/home/home_navigation.h"

namespace gp {

std::optional<NavigationStep> navigationStep(NavigationForm form, int index) {
    using Kind = NavigationStep::Kind;
    if (index < 0)
        return std::nullopt;
    if (form == NavigationForm::panel) {
        if (const auto tab = homeTabAt(index))
            return NavigationStep{Kind::selectTab, *tab};
        if (index == kHomeTabCount)
            return NavigationStep{Kind::confirmServerRestart};
        return std::nullopt;
    }
    if (index <= 2)
        return NavigationStep{Kind::selectTab, *homeTabAt(index)};
    if (index == 3)
        return NavigationStep{Kind::pushSettings};
    if (index == 4)
        return NavigationStep{Kind::pushAbout};
    return NavigationStep{Kind::confirmServerRestart};
}

int bottomBarIndex(HomeTab current) {
    return needsCompactFallback(current) ? 0 : static_cast<int>(current);
}

QString appIconPath(double devicePixelRatio) {
    // The icon is taken as 256 logical pixels wide: a ratio of 1.5 needs 384 pixels and gets the
    // 512 file.
    const double pixels = devicePixelRatio * 256;
    if (pixels <= 256)
        return QStringLiteral("assets/img/app_icon-256.png");
    if (pixels <= 512)
        return QStringLiteral("assets/img/app_icon-512.png");
    return QStringLiteral("assets/img/app_icon-1024.png");
}

} // namespace gp
