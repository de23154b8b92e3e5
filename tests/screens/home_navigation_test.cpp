// The home page's navigation rules: layouts by width, the two forms of the navigation list,
// the bottom bar's selection and the app icon by pixel ratio.

#include "screens/home/home_navigation.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace gp;
using Kind = NavigationStep::Kind;

TEST(HomeNavigation, SevenHundredPixelsIsTheFirstWideWidth) {
    EXPECT_TRUE(isCompactHomeLayout(0));
    EXPECT_TRUE(isCompactHomeLayout(699));
    EXPECT_TRUE(isCompactHomeLayout(699.5));
    EXPECT_FALSE(isCompactHomeLayout(700));
    EXPECT_FALSE(isCompactHomeLayout(1400));
}

TEST(HomeNavigation, EachFormOfTheListMapsItsIndexes) {
    struct Row {
        NavigationForm form;
        int index;
        std::optional<NavigationStep> step;
    };
    const auto tab = [](HomeTab t) { return NavigationStep{Kind::selectTab, t}; };
    const Row rows[] = {
        {NavigationForm::drawer, 0, tab(HomeTab::capture)},
        {NavigationForm::drawer, 2, tab(HomeTab::devices)},
        // The compact layout has no room for settings and about as tabs: they are pushed.
        {NavigationForm::drawer, 3, NavigationStep{Kind::pushSettings}},
        {NavigationForm::drawer, 4, NavigationStep{Kind::pushAbout}},
        {NavigationForm::drawer, 5, NavigationStep{Kind::confirmServerRestart}},
        {NavigationForm::drawer, -1, std::nullopt},
        {NavigationForm::panel, 1, tab(HomeTab::gallery)},
        {NavigationForm::panel, 3, tab(HomeTab::settings)},
        {NavigationForm::panel, 4, tab(HomeTab::about)},
        {NavigationForm::panel, 5, NavigationStep{Kind::confirmServerRestart}},
        {NavigationForm::panel, 6, std::nullopt},
        {NavigationForm::panel, -1, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << (row.form == NavigationForm::drawer ? "drawer " : "panel ") << row.index);
        const auto step = navigationStep(row.form, row.index);
        ASSERT_EQ(step.has_value(), row.step.has_value());
        if (step) {
            EXPECT_EQ(step->kind, row.step->kind);
            if (step->kind == Kind::selectTab) {
                EXPECT_EQ(step->tab, row.step->tab);
            }
        }
    }
}

TEST(HomeNavigation, TheBottomBarMarksCaptureWhileSettingsOrAboutIsShown) {
    EXPECT_EQ(bottomBarIndex(HomeTab::capture), 0);
    EXPECT_EQ(bottomBarIndex(HomeTab::gallery), 1);
    EXPECT_EQ(bottomBarIndex(HomeTab::devices), 2);
    EXPECT_EQ(bottomBarIndex(HomeTab::settings), 0);
    EXPECT_EQ(bottomBarIndex(HomeTab::about), 0);
    EXPECT_FALSE(needsCompactFallback(HomeTab::devices));
    EXPECT_TRUE(needsCompactFallback(HomeTab::settings));
    EXPECT_TRUE(needsCompactFallback(HomeTab::about));
}

TEST(HomeNavigation, TheAppIconFollowsThePixelRatio) {
    const std::pair<double, const char*> rows[] = {
        {1.0, "assets/img/app_icon-256.png"},
        {1.5, "assets/img/app_icon-512.png"},
        {2.0, "assets/img/app_icon-512.png"},
        {3.0, "assets/img/app_icon-1024.png"},
    };
    for (const auto& [ratio, path] : rows)
        EXPECT_EQ(appIconPath(ratio), QString::fromLatin1(path)) << ratio;
}

TEST(HomeTabNotifier, StartsOnCaptureAndTellsOnlyOfAChange) {
    HomeTabNotifier notifier;
    EXPECT_EQ(notifier.state(), HomeTab::capture);
    int changes = 0;
    QObject::connect(&notifier, &NotifierBase::stateChanged, [&] { ++changes; });
    notifier.dispatch({HomeTab::gallery});
    notifier.dispatch({HomeTab::gallery});
    EXPECT_EQ(notifier.state(), HomeTab::gallery);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(homeTabAt(4), HomeTab::about);
    EXPECT_EQ(homeTabAt(5), std::nullopt);
}
