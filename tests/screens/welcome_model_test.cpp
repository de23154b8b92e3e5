// The welcome pages' model without a view: the carousel's measures in narrow, wide and empty
// windows and at a large text scale, the page dots, the language list and its closed button,
// choosing a language, and the page animation's guards.

#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/i18n/text_modules.h"
#include "foundation/providers/notifier.h"
#include "screens/kit/theme/type_scale.h"
#include "screens/welcome/welcome_view_model.h"
#include "support/animation_clock.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace std::chrono_literals;

namespace {

class LocaleNotifier : public StateNotifier<std::optional<AppLocale>> {
public:
    using StateNotifier::setState;
    using StateNotifier::StateNotifier;
};

// The services hold pointers to the fixture's members and lambdas that capture the fixture, so a
// model must not outlive it. Each test keeps its model in a local variable, which is gone before
// the fixture is.
struct WelcomeModel : ::testing::Test {
    void SetUp() override {
        services.locales = &locales;
        services.settings = &stored;
        services.storedLocale = [this] { return stored.state(); };
        // The stored choice changes before the texts are switched, so listeners to it can run
        // while the former language is still in effect.
        services.setLocale = [this](std::optional<AppLocale> locale) -> QCoro::Task<> {
            chosen.push_back(locale);
            stored.setState(locale);
            co_await locales.setAppLocale(*locale);
        };
        services.initTray = [this]() -> QCoro::Task<> {
            // Counted before the throw, so a test can wait for the attempt even when it fails.
            ++trays;
            if (failTray)
                throw AppError(QStringLiteral("no tray"));
            // This statement is what makes the lambda a coroutine. The exception above is
            // therefore kept in the returned task and reaches whoever awaits it, instead of
            // leaving the call directly.
            co_return;
        };
    }
    // Waiting runs the event loop, which the loading needs to go on. The check is an EXPECT
    // because a fatal ASSERT can only stand in a function returning void.
    std::unique_ptr<WelcomeViewModel> make() {
        auto model = std::make_unique<WelcomeViewModel>(services, [] { return QCoro::Task<>(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->localesLoaded(); }, 10000));
        return model;
    }
    // Sets all the inputs on every call, so a scale of 2 from an earlier call falls back to 1
    // unless it is given again.
    static void lay(WelcomeMetrics& metrics, double window, double content, double scale = 1) {
        metrics.setTypeScale(typeScale({}));
        metrics.setWindowWidth(window);
        metrics.setContentWidth(content);
        metrics.setTextScale(scale);
    }

    // The empty list stands for a device without preferred languages, which makes English the
    // language in effect when the device's locale is used.
    LocaleSettings locales{std::make_shared<LibraryTextModules>(), [] { return QStringList(); }};
    LocaleNotifier stored;
    WelcomeServices services;
    std::vector<std::optional<AppLocale>> chosen;
    int trays = 0;
    bool failTray = false;
};

} // namespace

// The card takes 0.88 of the column, and the fraction is card over window: 500 gives 440, and 440
// / 1000 = 0.44. Without a window width the result is 0.88 instead of a division by zero, and 440
// / 300 is cut to 1.
TEST(WelcomeLayout, ViewportFractionTable) {
    struct Row {
        const char* name;
        double window, content, fraction;
    };
    const Row rows[] = {
        {"narrow: the column is the window", 400, 400, 0.88},
        {"wide: the column stops at 500", 1000, 500, 0.44},
        {"no window width yet", 0, 500, 0.88},
        {"a card wider than the window", 300, 500, 1.0},
        {"no column", 600, 0, 0.0},
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(welcomeViewportFraction(welcomeCardWidth(row.content), row.window),
                         row.fraction)
            << row.name;
}

TEST_F(WelcomeModel, TheFractionMovesOnlyBySteps) {
    WelcomeMetrics metrics;
    lay(metrics, 1000, 500);
    QSignalSpy moved(&metrics, &WelcomeMetrics::viewportFractionChanged);
    // 440 / 1000.04: less than 0.0001 away from 0.44, so the carousel keeps its controller.
    metrics.setWindowWidth(1000.04);
    EXPECT_EQ(moved.count(), 0);
    // The old value is kept exactly, not replaced without a signal by 0.43998.
    EXPECT_DOUBLE_EQ(metrics.viewportFraction(), 0.44);
    metrics.setWindowWidth(1200);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_NEAR(metrics.viewportFraction(), 440.0 / 1200, 1e-12);
    // The card is still 440 px, as the column did not change; only its share of the window fell.
    EXPECT_NEAR(metrics.pageWidth(), 440, 1e-9);
}

TEST_F(WelcomeModel, TheCarouselFitsItsTallestCardAtEveryWidthAndScale) {
    auto model = make();
    WelcomeMetrics& metrics = *model->metrics();
    lay(metrics, 1000, 500);
    const double wide = metrics.cardHeight();
    lay(metrics, 360, 360);
    const double narrow = metrics.cardHeight();
    // The cards are 440 px wide at first and 0.88 * 360 = 316.8 px here.
    EXPECT_GT(narrow, wide); // the same texts on more lines
    // Twice the text: more and taller lines.
    lay(metrics, 360, 360, 2.0);
    // Twice the sizes at scale 1: 24 px for the title and 16 px for the body, whose lines are 1.45
    // times the type size.
    EXPECT_EQ(metrics.titleFont().pixelSize(), 48);
    EXPECT_EQ(metrics.bodyLineHeight(), 32 * 1.45);
    EXPECT_GT(metrics.cardHeight(), narrow * 1.5);
    // A card too narrow for any text is still laid out.
    lay(metrics, 40, 40);
    EXPECT_GT(metrics.cardHeight(), kWelcomeCardChrome);
    EXPECT_TRUE(std::isfinite(metrics.cardHeight()));
}

TEST_F(WelcomeModel, TheCurrentPageHasTheWideDot) {
    test::AnimationClock clock;
    auto model = make();
    EXPECT_EQ(model->dotWidths(), (QVariantList{24.0, 8.0, 8.0}));
    EXPECT_EQ(model->buttonKey(), "welcome_next_page");
    EXPECT_EQ(model->buttonLabel(), "Next");
    // The arguments are the number of pages and the target, which need not be the next page.
    ASSERT_TRUE(model->animateWelcomePage(3, 2));
    clock.advance(700ms);
    EXPECT_EQ(model->currentPage(), 2);
    EXPECT_EQ(model->dotWidths(), (QVariantList{8.0, 8.0, 24.0}));
    EXPECT_EQ(model->buttonKey(), "welcome_get_started");
    EXPECT_EQ(model->buttonLabel(), "Get started");
}

TEST_F(WelcomeModel, ThePageAnimationRunsOnceToAPageInRangeOnTheCubicIn700Ms) {
    test::AnimationClock clock;
    auto model = make();
    lay(*model->metrics(), 1000, 500);
    QSignalSpy animating(model.get(), &WelcomeViewModel::animatingChanged);
    EXPECT_FALSE(model->animateWelcomePage(3, 0)); // the current page
    EXPECT_FALSE(model->animateWelcomePage(3, 3));
    EXPECT_FALSE(model->animateWelcomePage(3, -1));
    // A refused call must leave no trace: no signal, not even on and off again.
    EXPECT_EQ(animating.count(), 0);

    ASSERT_TRUE(model->animateWelcomePage(3, 1));
    EXPECT_TRUE(model->animating());
    EXPECT_FALSE(model->animateWelcomePage(3, 2)); // one at a time
    clock.advance(350ms);
    // Half the time, more than half the way: the curve starts fast and lands softly.
    const double halfway = model->carousel()->position();
    EXPECT_NEAR(halfway, WelcomeCarousel::pageCurve().valueForProgress(0.5), 0.05);
    EXPECT_GT(halfway, 0.6);
    EXPECT_TRUE(model->animating());
    // 350 + 360 = 710 ms, just past the 700 ms the animation lasts.
    clock.advance(360ms);
    EXPECT_EQ(model->carousel()->position(), 1.0);
    EXPECT_FALSE(model->animating());
    // One change on and one off; the call refused in between added none.
    EXPECT_EQ(animating.count(), 2);
}

TEST_F(WelcomeModel, ASwipeInterruptsTheAnimationAndSettlesOnTheNearestCard) {
    test::AnimationClock clock;
    auto model = make();
    lay(*model->metrics(), 1000, 500); // one page is 440 px
    WelcomeCarousel& carousel = *model->carousel();
    ASSERT_TRUE(model->animateWelcomePage(3, 1));
    clock.advance(100ms);
    carousel.beginDrag();
    EXPECT_FALSE(model->animating()); // cleared on this path too
    const double start = carousel.position();
    carousel.dragTo(-300); // to the left: onwards
    // Dragging left raises the position by the distance over the page width, 300 / 440 = 0.68 of a
    // page, counted from where the animation was caught.
    EXPECT_NEAR(carousel.position(), start + 300.0 / 440, 1e-9);
    carousel.endDrag(0);
    clock.advance(400ms);
    EXPECT_EQ(carousel.position(), 1.0);
    // A quick flick to the right goes back a card even from close to this one.
    carousel.beginDrag();
    carousel.dragTo(40);
    // 40 / 440 leaves the position at about 0.91, whose nearest card is still 1. The speed of 800
    // decides instead, its sign meaning the same direction as the drag's.
    carousel.endDrag(800);
    clock.advance(400ms);
    EXPECT_EQ(carousel.position(), 0.0);
    // Never beyond the first card.
    carousel.beginDrag();
    carousel.dragTo(600);
    EXPECT_EQ(carousel.position(), 0.0);
}

TEST_F(WelcomeModel, TheLanguageListHoldsAllLocalesInOrderUnderTheirOwnNames) {
    // Must be read before make() below, which waits for the texts to load in the same locale
    // settings.
    LanguageChoice before({&locales, &stored, services.storedLocale}, {});
    // Before the texts are loaded a language shows its tag.
    EXPECT_EQ(before.entries().at(3).toMap()["name"], "de");
    auto model = make();
    const QVariantList entries = model->languages()->entries();
    ASSERT_EQ(entries.size(), 22);
    QStringList tags, codes;
    for (const QVariant& entry : entries) {
        tags << entry.toMap()["tag"].toString();
        codes << entry.toMap()["code"].toString();
    }
    EXPECT_EQ(tags, QStringList({"en", "ar", "cs", "de", "el",      "es",     "fi", "fr",
                                 "id", "it", "ja", "ko", "nl",      "pl",     "pt", "ro",
                                 "ru", "sv", "tr", "uk", "zh-Hans", "zh-Hant"}));
    EXPECT_EQ(codes.at(3), "DE");
    // The code is the language part in capitals, so both Chinese entries share it and only the tag
    // tells them apart.
    EXPECT_EQ(codes.at(20), "ZH");
    EXPECT_EQ(codes.at(21), "ZH");
    EXPECT_EQ(entries.at(0).toMap()["name"], "English");
    EXPECT_EQ(entries.at(3).toMap()["name"], "Deutsch");
    EXPECT_EQ(entries.at(20).toMap()["name"], "简体中文");
}

TEST_F(WelcomeModel, TheClosedButtonShowsTheStoredChoiceElseTheLanguageInEffect) {
    test::runTask(locales.useDeviceLocale()); // no system languages: English
    auto model = make();
    LanguageChoice& choice = *model->languages();
    QSignalSpy selection(&choice, &LanguageChoice::selectionChanged);
    // An empty tag means that no choice is stored; shownIndex still names a row, here English at
    // 0.
    EXPECT_EQ(choice.selectedTag(), "");
    EXPECT_EQ(choice.shownIndex(), 0);
    // Following the system, the button follows the language the app shows.
    test::runTask(locales.setAppLocale(AppLocale::fr));
    EXPECT_GE(selection.count(), 1);
    EXPECT_EQ(choice.shownIndex(), 7);
    EXPECT_EQ(choice.selectedTag(), "");
    // The texts are still French at this point, so index 10 shows that the stored choice wins over
    // the language in effect.
    stored.setState(AppLocale::ja);
    EXPECT_EQ(choice.selectedTag(), "ja");
    EXPECT_EQ(choice.shownIndex(), 10);
    // Unbounded space: the window's width, less the badge and gaps.
    choice.setWindowWidth(500);
    // 500 less 92 for the badge and gaps.
    EXPECT_EQ(choice.nameMaxWidth(), 408);
    // A known available width takes the place of the window's. 60 px leave no room for a name, and
    // the result stops at 0 instead of going negative.
    choice.setAvailableWidth(60);
    EXPECT_EQ(choice.nameMaxWidth(), 0);
}

TEST_F(WelcomeModel, AChoiceStoresTheLanguageThenRebuildsTheTrayWhoseFailureIsIgnored) {
    auto model = make();
    LanguageChoice& choice = *model->languages();
    failTray = true;
    choice.choose("de");
    // The choice runs as a task, so its effects are awaited through the tray, the last step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trays == 1; }, 5000));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], AppLocale::de);
    EXPECT_EQ(locales.currentAppLocale(), AppLocale::de);
    // Tags that match no language are ignored. The events are processed before counting again, so
    // that a task started by mistake would have had its chance to show up.
    choice.choose("xx");
    choice.choose("");
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen.size(), 1u);
}
