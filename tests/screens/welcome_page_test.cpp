// The welcome page on screen: "Next" (twice quickly, and on a page scrolled down), the close
// button, a failing onDone, the wheel over the headline and over the cards, nothing clipped at a
// large text scale, the language badge's sizes, and PNGs of each card and of the open language
// list. Animations run on a clock the test moves.

#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/providers/notifier.h"
#include "screens/welcome/welcome_view_model.h"
#include "support/animation_clock.h"
#include "support/gate.h"
#include "support/locale_sweep.h"
#include "support/view_harness.h"

#include <QFontInfo>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace std::chrono_literals;

namespace {

const QUrl kWelcomePage("qrc:/qt/qml/Glanceport/App/screens/welcome/WelcomePage.qml");

class LocaleNotifier : public StateNotifier<std::optional<AppLocale>> {
public:
    using StateNotifier::setState;
    using StateNotifier::StateNotifier;
};

class WelcomeView : public ::testing::Test {
protected:
    void open(QSize size = {820, 680}, double textScale = 1) {
        ui = std::make_unique<test::ViewHarness>(size);
        WelcomeServices services;
        services.locales = &ui->locales();
        services.settings = &stored;
        services.storedLocale = [this] { return stored.state(); };
        services.setLocale = [this](std::optional<AppLocale> locale) -> QCoro::Task<> {
            stored.setState(locale);
            co_await ui->locales().setAppLocale(*locale);
        };
        model = std::make_unique<WelcomeViewModel>(services, [this] { return done(); });
        page = ui->load(kWelcomePage, {{"viewModel", QVariant::fromValue<QObject*>(model.get())},
                                       {"textScale", textScale}});
        ASSERT_NE(page, nullptr);
        page->setSize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->localesLoaded(); }, 10000));
        clock = std::make_unique<test::AnimationClock>();
        settle();
    }
    void TearDown() override {
        clock.reset();
        ui.reset();
    }

    QCoro::Task<> done() {
        ++dones;
        if (gate)
            co_await *gate;
        if (failDone)
            throw AppError(QStringLiteral("Could not write the preferences file"));
    }

    void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        ui->window().grabWindow();
    }
    QQuickItem* item(const char* name) const { return ui->item(QString::fromLatin1(name)); }
    QQuickItem* scroll() const { return item("welcomeScroll"); }
    double scrollY() const { return scroll()->property("contentY").toDouble(); }
    double position() const { return model->carousel()->position(); }
    void press(const char* name) { ui->click(item(name)); }
    QPoint centreOf(const char* name) const {
        QQuickItem* target = item(name);
        return target->mapToScene({target->width() / 2, target->height() / 2}).toPoint();
    }
    // One notch of the wheel towards the user (a step down), at a point of the window.
    void wheelDown(QPoint at) {
        QTest::mouseMove(&ui->window(), at);
        QWheelEvent event(at, ui->window().mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&ui->window(), &event);
        settle();
    }

    LocaleNotifier stored;
    int dones = 0;
    bool failDone = false;
    test::Gate* gate = nullptr;
    std::unique_ptr<WelcomeViewModel> model;
    std::unique_ptr<test::ViewHarness> ui;
    std::unique_ptr<test::AnimationClock> clock;
    QQuickItem* page = nullptr;
};

} // namespace

TEST_F(WelcomeView, TwoQuickPressesOfNextGiveOneStep) {
    open();
    press("bottomActionButton");
    press("bottomActionButton");
    clock->advance(800ms);
    EXPECT_EQ(model->currentPage(), 1);
    EXPECT_EQ(position(), 1.0);
    EXPECT_NE(item("welcome_next_page"), nullptr);
    press("bottomActionButton");
    clock->advance(800ms);
    EXPECT_EQ(model->currentPage(), 2);
    settle();
    QQuickItem* label = item("welcome_get_started");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), "Get started");
    EXPECT_EQ(dones, 0);
}

TEST_F(WelcomeView, NextOnAPageScrolledDownMovesTheCardAndThePageTogether) {
    open({820, 420});
    const double extent = scroll()->property("contentHeight").toDouble() - scroll()->height();
    ASSERT_GT(extent, 50);
    scroll()->setProperty("contentY", extent);
    settle();
    press("bottomActionButton");
    clock->advance(350ms);
    EXPECT_GT(position(), 0.3);
    EXPECT_LT(position(), 1.0);
    EXPECT_GT(scrollY(), 0);
    EXPECT_LT(scrollY(), extent * 0.7);
    clock->advance(400ms);
    EXPECT_EQ(position(), 1.0);
    EXPECT_EQ(scrollY(), 0);
    EXPECT_FALSE(model->animating());
    // The user scrolls freely again afterwards.
    scroll()->setProperty("contentY", 30);
    settle();
    EXPECT_EQ(scrollY(), 30);
}

TEST_F(WelcomeView, TheCloseButtonOnTheFirstPageFinishesAtOnceAndOnlyOnce) {
    test::Gate held;
    gate = &held;
    open();
    press("welcomeClose");
    settle();
    EXPECT_EQ(dones, 1);
    EXPECT_TRUE(model->finishing());
    EXPECT_FALSE(item("welcomeClose")->isEnabled());
    EXPECT_TRUE(item("welcomeProgress")->isVisible());
    // Only "Get started" waits for the finish; "Next" still turns the card.
    EXPECT_TRUE(item("bottomActionButton")->isEnabled());
    press("welcomeClose");
    model->finishWelcome();
    EXPECT_EQ(dones, 1);
    held.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->finishing(); }, 5000));
    EXPECT_EQ(model->currentPage(), 0);
}

TEST_F(WelcomeView, AFailingOnDoneClearsFinishingAndKeepsThePage) {
    failDone = true;
    open();
    model->animateWelcomePage(3, 2);
    clock->advance(800ms);
    test::Gate held;
    gate = &held;
    press("bottomActionButton"); // "Get started"
    settle();
    EXPECT_FALSE(item("bottomActionButton")->isEnabled());
    held.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->finishing(); }, 5000));
    gate = nullptr;
    settle();
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(model->currentPage(), 2);
    EXPECT_TRUE(item("welcomeClose")->isEnabled());
    EXPECT_TRUE(item("welcome_get_started")->isVisible());
    // The user can try again.
    failDone = false;
    press("bottomActionButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dones == 2 && !model->finishing(); }, 5000));
}

TEST_F(WelcomeView, OnAShortWindowTheWheelScrollsThePageExceptOverTheCards) {
    open({820, 420});
    // Over the headline: the page scrolls, the card stays.
    wheelDown(centreOf("welcomeHeadline"));
    clock->advance(800ms);
    EXPECT_GT(scrollY(), 0);
    EXPECT_EQ(position(), 0.0);
    const double scrolled = scrollY();

    // Over the cards: the card turns and the page stays where it is.
    wheelDown(centreOf("welcomeCarousel"));
    EXPECT_TRUE(model->pointerOverCards());
    EXPECT_TRUE(model->animating());
    clock->advance(200ms);
    // While it turns, further steps over the cards are swallowed: no second card, no scroll.
    wheelDown(centreOf("welcomeCarousel"));
    clock->advance(600ms);
    EXPECT_EQ(position(), 1.0);
    EXPECT_EQ(scrollY(), scrolled);
}

TEST_F(WelcomeView, OnATallWindowTheWheelTurnsTheCardsButNotBeyondTheLast) {
    open({820, 1000});
    ASSERT_LE(scroll()->property("contentHeight").toDouble(), scroll()->height());
    // A page that cannot scroll turns its cards from anywhere.
    wheelDown(centreOf("welcomeHeadline"));
    clock->advance(800ms);
    EXPECT_EQ(position(), 1.0);
    wheelDown(centreOf("welcomeCarousel"));
    clock->advance(800ms);
    EXPECT_EQ(position(), 2.0);
    wheelDown(centreOf("welcomeCarousel"));
    clock->advance(800ms);
    EXPECT_EQ(position(), 2.0);
    EXPECT_FALSE(model->animating());
    EXPECT_EQ(scrollY(), 0);
}

TEST_F(WelcomeView, AtALargeTextScaleEveryCardShowsItsWholeText) {
    open({360, 900}, 2.0);
    EXPECT_NEAR(item("welcomeCard0")->width(), 360 * 0.88, 1e-9);
    for (const char* name : {"welcomeCard0", "welcomeCard1", "welcomeCard2"}) {
        QQuickItem* card = item(name);
        ASSERT_NE(card, nullptr) << name;
        QQuickItem* title = ui->item("cardTitle", card);
        QQuickItem* description = ui->item("cardDescription", card);
        // The description ends inside the card's padding (20) and bottom margin (36).
        const QPointF end = description->mapToItem(card, {0, description->height()});
        EXPECT_LE(end.y(), card->height() - 56 + 0.5) << name;
        EXPECT_GE(description->height(), description->implicitHeight() - 0.5) << name;
        EXPECT_GE(title->height(), title->implicitHeight() - 0.5) << name;
        EXPECT_GT(description->property("lineCount").toInt(), 4) << name;
    }
}

TEST(LanguageBadge, AOneLetterCodeGetsTheLargerType) {
    test::ViewHarness ui;
    for (const auto& [code, size] : {std::pair{"X", 17.92}, std::pair{"DE", 12.8}}) {
        QQuickItem* badge = ui.load(
            QUrl("qrc:/qt/qml/Glanceport/App/screens/welcome/LanguageBadge.qml"), {{"code", code}});
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->implicitWidth(), 32);
        EXPECT_EQ(badge->implicitHeight(), 32);
        EXPECT_EQ(badge->property("radius").toDouble(), 10);
        QQuickItem* label = ui.item("languageBadgeCode", badge);
        const QFont font = label->property("font").value<QFont>();
        EXPECT_NEAR(QFontInfo(font).pixelSize(), size, 0.6) << code;
        EXPECT_EQ(font.weight(), QFont::Bold) << code;
    }
}

TEST_F(WelcomeView, PngsOfEachCardAndOfTheOpenLanguageList) {
    open();
    for (int card = 0; card < 3; ++card) {
        if (card > 0) {
            ASSERT_TRUE(model->animateWelcomePage(3, card));
            clock->advance(800ms);
        }
        clock.reset(); // the theme's own animation runs in real time
        ui->savePngs(QStringLiteral("welcome-card-%1").arg(card + 1), true);
        clock = std::make_unique<test::AnimationClock>();
    }
    clock.reset();
    press("languageButton");
    QObject* list = item("languageButton")->property("popup").value<QObject*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("opened").toBool(); }, 5000));
    QObject* german = ui->find("languageEntry-de");
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->property("modelData").toMap()["name"], "Deutsch");
    ui->savePngs(QStringLiteral("welcome-languages"));
}

// The page, then its open language list, in every locale at a phone's and a desktop's width: no
// label is cut. In Turkish every language keeps its own name in the list; in Arabic the language
// button leads at the right and the close button trails at the left.
TEST_F(WelcomeView, NoLabelIsCutInAnyLocaleAndTheListNamesEachLanguageInItself) {
    open({1000, 680});
    clock.reset(); // the sweep's layouts run in real time
    QStringList cut = test::sweepLabels(*ui);

    ui->setLocale(AppLocale::ar);
    settle();
    EXPECT_GT(test::centreX(item("languageButton")), 500);
    EXPECT_LT(test::centreX(item("welcomeClose")), 500);

    ui->setLocale(AppLocale::tr);
    settle();
    press("languageButton");
    QObject* list = item("languageButton")->property("popup").value<QObject*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("opened").toBool(); }, 5000));
    QMap<QString, QString> names;
    for (const QVariant& entry : item("languageButton")->property("model").toList())
        names[entry.toMap()["tag"].toString()] = entry.toMap()["name"].toString();
    EXPECT_EQ(names["de"], "Deutsch");
    EXPECT_EQ(names["ja"], "日本語");
    EXPECT_EQ(names["uk"], "Українська");
    EXPECT_EQ(names["zh-Hant"], "繁體中文");
    EXPECT_EQ(names["tr"], "Türkçe");
    // The rows on screen read the same.
    QObject* german = ui->find("languageEntry-de");
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->property("modelData").toMap()["name"], "Deutsch");

    const auto keepOpen = [&] {
        if (!list->property("opened").toBool()) {
            press("languageButton");
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("opened").toBool(); }, 5000));
        }
    };
    cut << test::sweepLabels(*ui, keepOpen);
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}

// At the minimum window (400 px wide, the default height) the end of the page scrolls clear of
// the bottom button: the card and the page dots show above "Next".
TEST_F(WelcomeView, AtTheMinimumWidthTheCardAndTheDotsScrollClearOfNext) {
    open({400, 680});
    scroll()->setProperty("contentY", std::max(0.0, scroll()->property("contentHeight").toDouble() -
                                                        scroll()->height()));
    settle();
    QQuickItem* next = item("bottomActionButton");
    const qreal nextTop = next->mapToScene({0, 0}).y();
    for (const char* name : {"welcomeDots", "welcomeCard0"}) {
        QQuickItem* shown = item(name);
        ASSERT_NE(shown, nullptr) << name;
        EXPECT_TRUE(shown->isVisible()) << name;
        EXPECT_LE(shown->mapToScene({0, shown->height()}).y(), nextTop) << name;
    }
    QQuickItem* description = ui->item("cardDescription", item("welcomeCard0"));
    EXPECT_LE(description->mapToScene({0, description->height()}).y(), nextTop);
    clock.reset();
    ui->savePngs("welcome-minimum-width");
}
