// The accent colour dialog: the colour shown (stored, dynamic, fallback), "Dynamic color" as a
// toggle, "Cancel" restoring the colour at opening even with a pick waiting, "OK" storing the
// waiting pick, the code pasted only in its two forms, and a drag storing at most every
// 100 ms; the dialog itself in both modes.

#include "foundation/async.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/settings/accent_color_dialog.h"
#include "support/fake_timeline.h"
#include "support/qt_printers.h"
#include "support/root_fixture.h"
#include "support/test_env.h"
#include "view_search.h"

#include <QQmlContext>
#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// Drives the accent colour dialog's model against a real preferences store in a temporary home,
// with the clock, clipboard, dynamic colour and closing replaced by members of one fixture. A test
// builds a model from deps(), acts on it, then reads the result from the settings state or from
// the raw stored integer. Time moves only when a test advances the timeline, so a pick that waits
// for its slot stays waiting until then. The last two tests open the dialog itself on the same
// dependencies and work its controls.
struct Accent {
    // Members are initialised in declaration order: the service takes paths from home and takes
    // the store, and the settings take the service. Keep this order.
    test::TemporaryHome home;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open();
    PersistenceService service{store,
                               makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport",
                               false,
                               std::nullopt,
                               localeSettings()};
    SettingsNotifier settings{service};
    test::FakeTimeline timeline;
    std::optional<QColor> dynamic;
    QString clipboard;
    std::vector<std::optional<bool>> closes;
    // Counts the settings' change signals, not writes to the file, so a call that changes nothing
    // must leave it as it was.
    int stores = 0;

    Accent() {
        QObject::connect(&settings, &NotifierBase::stateChanged, [this] { ++stores; });
    }
    // The lambdas hold this fixture by pointer and read it when called, so a test can change
    // dynamic or clipboard after the model is built. The fixture must outlive each model made from
    // it.
    AccentColorViewModel::Dependencies deps() {
        AccentColorViewModel::Dependencies d;
        d.settings = &settings;
        d.dynamicPrimary = [this] { return dynamic; };
        d.timers = timeline.timerFactory();
        d.clipboardText = [this] { return clipboard; };
        d.setClipboard = [this](QString text) { clipboard = text; };
        d.close = [this](std::optional<bool> r) { closes.push_back(r); };
        return d;
    }
    // Compares as plain ARGB numbers, because two QColor values with the same channels can still
    // differ in their colour spec. Empty means no custom colour is set.
    std::optional<QRgb> storedRgba() const {
        const auto c = settings.state().primaryColor;
        return c ? std::optional<QRgb>(c->rgba()) : std::nullopt;
    }
    // Reads the store past the notifier. The value is a 64-bit integer, so a colour with full
    // alpha stays positive: 0xFFB8AA2E is 4290292270.
    std::optional<qint64> storedInt() const { return store->getInt("primary_color"); }
};

} // namespace

TEST(AccentCode, PastesOnlyRRGGBBWithOrWithoutTheHash) {
    const std::vector<std::pair<const char*, std::optional<QRgb>>> cases = {
        {"1E88E5", 0xFF1E88E5},    {"#1e88e5", 0xFF1E88E5},    {"#AbCdEf", 0xFFABCDEF},
        {"", std::nullopt},        {"#", std::nullopt},        {"1E88E", std::nullopt},
        {"1E88E5F", std::nullopt}, {"FF1E88E5", std::nullopt}, {"##1E88E5", std::nullopt},
        {"GGGGGG", std::nullopt},  {"red", std::nullopt},      {"1E 88E5", std::nullopt},
    };
    // The rule is one optional hash and exactly six hex digits. Eight digits with an alpha pair
    // are refused like five or seven, and so is a space inside the code.
    for (const auto& [text, rgba] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parseColorCode(text);
        EXPECT_EQ(parsed ? std::optional<QRgb>(parsed->rgba()) : std::nullopt, rgba);
    }
    // The code is upper case, keeps leading zeros and drops the alpha: the channels 0a, 0B, 0c
    // give 0A0B0C.
    EXPECT_EQ(colorCode(QColor::fromRgba(0xFF0a0B0c)), "0A0B0C");
}

TEST(AccentDialog, ShowsTheStoredThenTheDynamicThenTheFallbackColour) {
    Accent a;
    {
        // Each stage builds its own model after the sources have changed, so what is checked is
        // the colour at opening.
        AccentColorViewModel model(a.deps());
        EXPECT_EQ(model.color().rgba(), kFallbackAccent);
        EXPECT_TRUE(model.dynamicTicked());
        EXPECT_EQ(model.code(), "B8AA2E");
    }
    a.dynamic = QColor::fromRgba(0xFF3366CC);
    {
        AccentColorViewModel model(a.deps());
        EXPECT_EQ(model.color().rgba(), 0xFF3366CCu);
        EXPECT_TRUE(model.dynamicTicked());
    }
    // The dynamic colour is still set here, so the next checks show that a stored colour wins over
    // it and clears the tick.
    test::runTask(a.settings.setPrimaryColor(QColor::fromRgba(0xFF00FF00)));
    AccentColorViewModel model(a.deps());
    EXPECT_EQ(model.color().rgba(), 0xFF00FF00u);
    EXPECT_FALSE(model.dynamicTicked());
    model.copyCode();
    EXPECT_EQ(a.clipboard, "00FF00");
}

TEST(AccentDialog, DynamicColorTwiceFromACustomColourEndsAtTheFallback) {
    Accent a;
    test::runTask(a.settings.setPrimaryColor(QColor::fromRgba(0xFF123456)));
    AccentColorViewModel model(a.deps());
    // Turning the toggle on removes the key altogether instead of storing some special value.
    model.toggleDynamic();
    EXPECT_EQ(a.storedRgba(), std::nullopt);
    EXPECT_FALSE(a.store->containsKey("primary_color"));
    EXPECT_TRUE(model.dynamicTicked());
    // Turning it off again does not bring 0xFF123456 back. With no dynamic colour in this test the
    // fallback is stored as a custom colour.
    model.toggleDynamic();
    EXPECT_EQ(a.storedInt(), qint64(0xFFB8AA2E));
    EXPECT_FALSE(model.dynamicTicked());
}

TEST(AccentDialog, PasteTakesOnlyACodeAndStoresIt) {
    Accent a;
    AccentColorViewModel model(a.deps());
    for (const char* junk : {"", "hello", "#12345", "0x123456"}) {
        a.clipboard = junk;
        model.pasteCode();
    }
    // No change signal at all may come from the refused texts, not even one that stores the same
    // state again.
    EXPECT_EQ(a.stores, 0);
    EXPECT_FALSE(a.store->containsKey("primary_color"));
    // Spaces around the code are dropped before it is parsed, although the parser itself refuses
    // one inside.
    a.clipboard = " #1e88e5 ";
    model.pasteCode();
    EXPECT_EQ(a.storedInt(), qint64(0xFF1E88E5));
}

TEST(AccentDialog, CancelRestoresTheColourAtOpeningEvenWithAPickWaiting) {
    for (const std::optional<QRgb> initial :
         {std::optional<QRgb>(), std::optional<QRgb>(0xFF445566)}) {
        SCOPED_TRACE(initial ? "a stored colour" : "none stored");
        Accent a;
        if (initial)
            test::runTask(a.settings.setPrimaryColor(QColor::fromRgba(*initial)));
        AccentColorViewModel model(a.deps());
        model.pickSwatch(0);
        // Goes past the 100 ms slot of the first pick, so the second swatch is stored at once and
        // opens a new slot in which the wheel pick has to wait.
        a.timeline.advance(150ms);
        model.pickSwatch(5);
        // Inside the slot of the last store: this one waits.
        model.pickOnWheel(10, 100, 200);
        // Makes sure the picks did reach the settings; otherwise the checks after cancel would
        // pass with nothing to restore.
        EXPECT_NE(a.storedRgba(), initial);
        model.cancel();
        EXPECT_EQ(a.storedRgba(), initial);
        // Long enough for a waiting pick to fire. If cancel left it waiting, it would overwrite
        // the restored colour here.
        a.timeline.advance(500ms);
        EXPECT_EQ(a.storedRgba(), initial);
        // When nothing was stored at opening, restoring means removing the key, not writing the
        // shown colour.
        EXPECT_EQ(a.store->containsKey("primary_color"), initial.has_value());
        ASSERT_EQ(a.closes.size(), 1u);
        EXPECT_EQ(a.closes[0], std::nullopt);
    }
}

TEST(AccentDialog, OkAndAnyOtherCloseKeepTheLastPickWaitingOrNot) {
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "dismissed");
        Accent a;
        AccentColorViewModel model(a.deps());
        model.pickSwatch(2);
        model.pickSwatch(7); // waits for its slot
        if (ok)
            model.accept();
        else
            model.dialogClosed();
        // The timeline was not advanced, so the waiting pick was stored by the closing call itself
        // and not by its timer.
        EXPECT_EQ(a.storedRgba(), 0xFF00BCD4u);
        if (ok) {
            ASSERT_EQ(a.closes.size(), 1u);
            EXPECT_EQ(a.closes[0], true);
        }
    }
}

TEST(AccentDialog, ADragStoresAtMostEvery100msAndEndsWithItsLastColour) {
    Accent a;
    AccentColorViewModel model(a.deps());
    // A circle around the wheel over one second, a move every 8 ms.
    QColor last;
    // Makes 126 moves over 1008 ms. At one store per 100 ms that is about eleven, hence the bounds
    // of 9 and 12 further down.
    for (int t = 0; t <= 1000; t += 8) {
        const double angle = t / 1000.0 * 6.28;
        // A circle of radius 80 around the middle of a wheel 200 wide. The sine is subtracted
        // because y grows downwards on the screen.
        model.pickOnWheel(100 + 80 * std::cos(angle), 100 - 80 * std::sin(angle), 200);
        last = model.color();
        a.timeline.advance(8ms);
    }
    // Lets the last waiting pick reach its slot, so that the end of the drag is not lost.
    a.timeline.advance(200ms);
    EXPECT_LE(a.stores, 12);
    EXPECT_GE(a.stores, 9);
    ASSERT_TRUE(a.storedRgba().has_value());
    EXPECT_EQ(*a.storedRgba(), last.rgba());
    EXPECT_EQ(model.color().rgba(), last.rgba());
}

namespace {

// Opens the dialog over the app's root for each test and keeps its result. SetUp returns with the
// dialog on screen, while a detached coroutine still waits for the answer.
class AccentView : public test::RootFixture {
protected:
    void SetUp() override {
        start();
        // The lambda captures nothing and gets the fixture as a parameter. A coroutine copies its
        // parameters into its frame, while captures would die with the temporary lambda at the
        // first suspension.
        runDetached(
            [](AccentView* self) -> QCoro::Task<> {
                auto shown = showAccentColorDialog(self->navigation(), self->a.deps());
                self->answer = co_await std::move(shown);
                // Kept apart from the answer, since an empty answer is a valid result and could
                // not be told from no answer yet.
                self->answered = true;
            }(this),
            "accent dialog");
        ASSERT_NE(waitOpened("accentColorDialog"), nullptr);
        settle();
    }
    QQuickItem* inDialog(const QString& name) {
        return test::findItemIn(object("accentColorDialog"), name);
    }

    Accent a;
    std::optional<bool> answer;
    bool answered = false;
};

} // namespace

TEST_F(AccentView, BothModesAndOk) {
    for (const char* name : {"copyColor", "pasteColor", "dynamicColor", "accentCancel", "accentOk",
                             "swatch0", "colorWheel", "brightnessSlider"}) {
        SCOPED_TRACE(name);
        QQuickItem* control = inDialog(name);
        ASSERT_NE(control, nullptr);
        // Accessible is an attached property, so its name has to be resolved in the QML context of
        // the control.
        EXPECT_FALSE(QQmlProperty::read(control, "Accessible.name", qmlContext(control))
                         .toString()
                         .isEmpty());
    }
    click(inDialog("swatch5"));
    settle();
    EXPECT_EQ(a.storedRgba(), 0xFF2196F3u);
    EXPECT_EQ(inDialog("colorCode")->property("text").toString(), "2196F3");
    savePngs("accent-color-dialog-palette");
    test::saveRightToLeftPng(*window, "accent-color-dialog-palette");
    click(inDialog("segment1"));
    settle();
    EXPECT_TRUE(inDialog("colorWheel")->isVisible());
    savePngs("accent-color-dialog-custom");
    test::saveRightToLeftPng(*window, "accent-color-dialog-custom");
    click(inDialog("accentOk"));
    // The result arrives through the event loop after the click, so the test waits for the
    // coroutine to resume.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_EQ(answer, true);
}

// Both modes in every locale at a phone's and a desktop's width: no label is cut.
TEST_F(AccentView, NoLabelIsCutInAnyLocaleInEitherMode) {
    // A sweep sees only the labels on show, so each mode needs its own; the check for the wheel
    // proves that the second one runs in the other mode.
    QStringList cut = sweepLabels();
    click(inDialog("segment1"));
    settle();
    ASSERT_TRUE(inDialog("colorWheel")->isVisible());
    cut << sweepLabels();
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
}
