// The root view: which theme changes rebuild it, the 200 ms theme change, the view in a window
// (title, navigator, placeholder home, first frame while hidden), drag scrolling, the font of
// each language, and PNGs of the root in light and dark for a person to look at.

#include "foundation/i18n/locale_settings.h"
#include "foundation/i18n/text_modules.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/notifier.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/theme/platform_brightness.h"
#include "screens/root/app_root.h"
#include "screens/root/first_frame.h"
#include "screens/root/system_brightness.h"
#include "support/fake_main_window.h"
#include "support/test_env.h"

#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// A settings record with the two theme fields among others, like the app's own.
struct FakeSettings {
    ThemeMode themeMode = ThemeMode::light;
    std::optional<QColor> primaryColor;
    // This field and the port are not part of ThemeSettings; the tests change them to show that
    // the theme ignores them.
    bool multicastScan = true;
    int port = 41283;
    bool operator==(const FakeSettings&) const = default;
};

class FakeSettingsNotifier : public StateNotifier<FakeSettings> {
public:
    using StateNotifier::StateNotifier;
    // Pairs the notifier to listen to with a function that picks the two theme fields from its
    // current state. The function keeps a pointer to this object, so the notifier must outlive
    // every model built on it; the tests declare it before the model for that reason.
    ThemeSettingsSource source() {
        return {this, [this] { return ThemeSettings{state().themeMode, state().primaryColor}; }};
    }
    // Edits a copy and sets it once, so one call is one state change however many fields the edit
    // touches.
    void change(const std::function<void(FakeSettings&)>& edit) {
        auto next = state();
        edit(next);
        setState(next);
    }
};

// The pictures go to the build folder and not to a temporary home, so they are still there after
// the run.
QString outputDir() {
    const QString dir = test::buildDir() + "/test-output";
    QDir().mkpath(dir);
    return dir;
}

} // namespace

TEST(RootViewModel, OnlyThemeModeAndPrimaryColourRebuildTheTheme) {
    FakeSettingsNotifier settings;
    RootViewModel model(settings.source(), std::nullopt, nullptr);
    QSignalSpy rebuilt(&model, &RootViewModel::themeRebuilt);
    // No colour is stored and no dynamic colours are given, so the default seed is the only one
    // left.
    EXPECT_EQ(model.lightTheme().colors,
              ColorScheme::fromSeed(QColor::fromRgba(kDefaultSeedColor), Brightness::light));

    settings.change([](FakeSettings& s) { s.multicastScan = false; });
    settings.change([](FakeSettings& s) { s.port = 50000; });
    // Two state changes have gone through the notifier by now, and neither altered a theme field.
    // The spy's count is never cleared, so the numbers below are running totals.
    EXPECT_EQ(rebuilt.count(), 0);

    settings.change([](FakeSettings& s) { s.themeMode = ThemeMode::dark; });
    EXPECT_EQ(rebuilt.count(), 1);

    const QColor blue = QColor::fromRgba(0xFF1565C0);
    settings.change([&](FakeSettings& s) { s.primaryColor = blue; });
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_EQ(model.darkTheme().colors, ColorScheme::fromSeed(blue, Brightness::dark));

    // Removing the stored colour falls back to the default seed (no dynamic colours here).
    settings.change([](FakeSettings& s) { s.primaryColor.reset(); });
    EXPECT_EQ(rebuilt.count(), 3);
    EXPECT_EQ(model.lightTheme().colors,
              ColorScheme::fromSeed(QColor::fromRgba(kDefaultSeedColor), Brightness::light));
}

// Checks the same rule with the real settings: SettingsNotifier, its persistence and
// themeSettingsSelector in place of the fake record and its lambda.
TEST(RootViewModel, TheAppSettingsRebuildItOnlyThroughThemeModeAndPrimaryColour) {
    test::TemporaryHome home;
    auto store = PreferencesStore::open();
    PersistenceService service{store,
                               makeKeyFileStore(home.configDir() + "/glanceport/key"),
                               home.dataDir() + "/glanceport",
                               false,
                               std::nullopt,
                               localeSettings()};
    SettingsNotifier notifier(service);
    RootViewModel model({&notifier, [&] { return themeSettingsSelector(notifier.state()); }},
                        std::nullopt, nullptr);
    QSignalSpy rebuilt(&model, &RootViewModel::themeRebuilt);

    test::runTask(notifier.setMulticastScan(false));
    test::runTask(notifier.setMdnsScan(false));
    test::runTask(notifier.setFullNetScan(false));
    test::runTask(notifier.setScanIpRange(QString("192.168.5.1-192.168.5.40")));
    test::runTask(notifier.setPort(50000));
    // Five settings have been stored, none of which themeSettingsSelector passes on.
    EXPECT_EQ(rebuilt.count(), 0);

    test::runTask(notifier.setThemeMode(ThemeMode::dark));
    EXPECT_EQ(rebuilt.count(), 1);
    test::runTask(notifier.setThemeMode(ThemeMode::dark)); // unchanged
    EXPECT_EQ(rebuilt.count(), 1);
    test::runTask(notifier.setPrimaryColor(QColor::fromRgba(0xFF1565C0)));
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_EQ(model.darkTheme().colors,
              ColorScheme::fromSeed(QColor::fromRgba(0xFF1565C0), Brightness::dark));
}

TEST(RootViewModel, DynamicColoursSeedTheThemeOnlyWithoutAStoredColour) {
    const DynamicColors dynamic{
        ColorScheme::fromSeed(QColor::fromRgba(0xFF00897B), Brightness::light)};
    FakeSettingsNotifier settings;
    RootViewModel model(settings.source(), dynamic, nullptr);
    // The theme is seeded again from the primary colour of the dynamic scheme; the scheme itself
    // is not taken over as it is.
    EXPECT_EQ(model.lightTheme().colors,
              ColorScheme::fromSeed(dynamic.scheme.primary, Brightness::light));
    // The desktop's accent colour changes while the app runs: the theme follows it.
    const DynamicColors next{
        ColorScheme::fromSeed(QColor::fromRgba(0xFF6A1B9A), Brightness::light)};
    model.setDynamicColors(next);
    EXPECT_EQ(model.lightTheme().colors,
              ColorScheme::fromSeed(next.scheme.primary, Brightness::light));
    // In light mode the target is the light scheme. It is the new one at once, without waiting for
    // the animation of the shown colours.
    EXPECT_EQ(model.targetColors(), model.lightTheme().colors);
    // From here on a stored colour takes precedence over the dynamic ones.
    settings.change([](FakeSettings& s) { s.primaryColor = QColor::fromRgba(0xFFB8AA2E); });
    EXPECT_EQ(model.lightTheme().colors,
              ColorScheme::fromSeed(QColor::fromRgba(0xFFB8AA2E), Brightness::light));
    // With a colour of its own the accent's changes leave the theme as it is.
    model.setDynamicColors(dynamic);
    EXPECT_EQ(model.lightTheme().colors,
              ColorScheme::fromSeed(QColor::fromRgba(0xFFB8AA2E), Brightness::light));
}

TEST(RootViewModel, ThemeChangesAnimateOver200Milliseconds) {
    FakeSettingsNotifier settings;
    RootViewModel model(settings.source(), std::nullopt, nullptr);
    EXPECT_FALSE(model.dark());
    EXPECT_EQ(model.themeAnimationMillis(), 200);
    // Kept as a copy, because the shown colours move away from it during the animation.
    const ColorScheme light = model.shownColors();

    QSignalSpy finished(&model, &RootViewModel::themeAnimationFinished);
    std::vector<QColor> backgrounds;
    // Notes the background at each change of the shown colours, so the steps of the animation can
    // be examined afterwards.
    QObject::connect(&model, &RootViewModel::colorsChanged,
                     [&] { backgrounds.push_back(model.shownColors().background); });
    QElapsedTimer clock;
    clock.start();
    settings.change([](FakeSettings& s) { s.themeMode = ThemeMode::dark; });
    EXPECT_TRUE(model.animating());
    ASSERT_TRUE(finished.wait(2000));
    // The animation lasts 200 ms; the bound leaves 50 ms for inexact timers while still ruling out
    // an immediate switch.
    EXPECT_GE(clock.elapsed(), 150); // not a jump
    EXPECT_TRUE(model.dark());
    EXPECT_EQ(model.shownColors(), model.darkTheme().colors);
    // It passed through colours between the two backgrounds.
    const auto between =
        std::count_if(backgrounds.begin(), backgrounds.end(), [&](const QColor& c) {
            return c != light.background && c != model.darkTheme().colors.background;
        });
    // A change in a single step would record just the final background, which the filter leaves
    // out, giving 0.
    EXPECT_GT(between, 0);
}

TEST(RootViewModel, SystemModeFollowsTheDesktopWithoutRebuilding) {
    // A bus connection that never connected: no portal, the palette decides.
    PlatformBrightness desktop{QDBusConnection(QStringLiteral("none"))};
    // Only the mode and the colour are given; the other fields keep their defaults.
    FakeSettingsNotifier settings(FakeSettings{ThemeMode::system, std::nullopt});
    RootViewModel model(settings.source(), std::nullopt, &desktop);
    QSignalSpy rebuilt(&model, &RootViewModel::themeRebuilt);
    QSignalSpy finished(&model, &RootViewModel::themeAnimationFinished);
    EXPECT_FALSE(model.dark());

    // The palette belongs to the whole application, so it is kept here and put back at the end;
    // otherwise the tests that run later would start with a dark desktop.
    const QPalette before = QGuiApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    QGuiApplication::setPalette(dark);
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_TRUE(model.dark());
    // Both themes exist already, and the desktop only decides which of them is shown, so there is
    // nothing to rebuild.
    EXPECT_EQ(rebuilt.count(), 0);

    // A fixed mode ignores the desktop.
    settings.change([](FakeSettings& s) { s.themeMode = ThemeMode::light; });
    // The change to light has to finish first, or animating() below could be true because of it
    // and not because of the palette.
    ASSERT_TRUE(finished.wait(2000));
    // Goes back to the first palette and then to the dark one, since setting the dark palette
    // again would be no change that the model could ignore.
    QGuiApplication::setPalette(before);
    QGuiApplication::setPalette(dark);
    EXPECT_FALSE(model.animating());
    EXPECT_FALSE(model.dark());
    QGuiApplication::setPalette(before);
}

namespace {
// Records the brightness each title-bar change set.
class TitleBarWindow : public test::BoundlessWindow {
public:
    // In the order of the calls, repeats included, so a superfluous call shows up as an extra
    // entry.
    QList<Brightness> set;
    bool isVisible() const override { return true; }
    bool isMinimized() const override { return false; }
    bool isFocused() const override { return true; }
    void restore() override {}
    void showActive() override {}
    void focus() override {}
    void setSkipTaskbar(bool) override {}
    void hide() override {}
    void setPreventClose(bool) override {}
    void destroy() override {}
    void setBrightness(Brightness brightness) override { set << brightness; }
};
} // namespace

TEST(RootViewModel, TheTitleBarFollowsEveryChangeOfTheThemesBrightness) {
    FakeSettingsNotifier settings(FakeSettings{ThemeMode::light, std::nullopt});
    RootViewModel model(settings.source(), std::nullopt, nullptr);
    auto window = std::make_shared<TitleBarWindow>();
    QSignalSpy finished(&model, &RootViewModel::themeAnimationFinished);
    followThemeBrightness(model, window);
    // The window gets the current brightness as soon as it is connected, before any change.
    EXPECT_EQ(window->set, QList<Brightness>{Brightness::light});

    // Once per change of brightness, however many frames the theme's animation has.
    settings.change([](FakeSettings& s) { s.themeMode = ThemeMode::dark; });
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(window->set, (QList<Brightness>{Brightness::light, Brightness::dark}));
    // A new primary colour rebuilds the theme but keeps its brightness.
    settings.change([](FakeSettings& s) { s.primaryColor = QColor(0x12, 0x34, 0x56); });
    EXPECT_EQ(window->set.size(), 2);
    settings.change([](FakeSettings& s) { s.themeMode = ThemeMode::light; });
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(window->set,
              (QList<Brightness>{Brightness::light, Brightness::dark, Brightness::light}));
}

namespace {
// Holds a root in a window that start() leaves hidden, so that each test decides whether to show
// it.
class RootInWindow : public ::testing::Test {
protected:
    // A test may call this again, but only after resetting the window: the first line deletes the
    // previous notifier, which the model of the old root still reads.
    void start(ThemeMode mode) {
        settings = std::make_unique<FakeSettingsNotifier>(FakeSettings{mode, std::nullopt});
        window = std::make_unique<QQuickWindow>();
        window->resize(820, 680);
        auto* model = new RootViewModel(settings->source(), std::nullopt, nullptr);
        root = new AppRoot(window.get(), model, frame);
        root->start();
    }
    void TearDown() override { window.reset(); }

    FirstFrame frame;
    std::unique_ptr<FakeSettingsNotifier> settings;
    std::unique_ptr<QQuickWindow> window;
    AppRoot* root = nullptr;
};
} // namespace

TEST_F(RootInWindow, LoadsTheTitledNavigatorAndReachesTheFirstFrameWhileHidden) {
    bool ran = false;
    // Registered before the root exists, so the callback has to wait for the frame that start()
    // brings about.
    frame.onFirstFrame([&] { ran = true; });
    start(ThemeMode::light);
    EXPECT_EQ(window->title(), "Glanceport");
    ASSERT_NE(root->rootItem(), nullptr);
    ASSERT_NE(root->navigator(), nullptr);
    EXPECT_NE(root->rootItem()->findChild<QQuickItem*>("homePage"), nullptr);
    EXPECT_FALSE(ran); // not inside the start: one turn of the event loop later
    test::runTask(frame.wait());
    EXPECT_TRUE(ran);
    // The first frame was reached although the window was never shown.
    EXPECT_FALSE(window->isVisible());

    // Registered after the first frame: runs on the next turn.
    bool late = false;
    frame.onFirstFrame([&] { late = true; });
    EXPECT_FALSE(late);
    test::runTask(frame.wait());
    EXPECT_TRUE(late);
}

TEST_F(RootInWindow, PngsInLightAndDark) {
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        start(mode);
        window->show();
        // The window must be exposed before it is grabbed, or there may be no rendered picture to
        // save.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(root->rootItem()->size(), QSizeF(820, 680));
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        const bool dark = mode == ThemeMode::dark;
        const QString path = outputDir() + (dark ? "/root-dark.png" : "/root-light.png");
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // A reference into the root's model, so it is valid only until the window is reset at the
        // end of the turn.
        const ColorScheme& expected =
            dark ? root->model()->darkTheme().colors : root->model()->lightTheme().colors;
        // A pixel close to the corner, where nothing but the background is drawn.
        EXPECT_EQ(image.pixelColor(5, 5).rgb(), expected.background.rgb()) << path.toStdString();
        // The title is drawn in the primary colour somewhere in the middle.
        bool primaryFound = false;
        // For an image of 820 by 680 this covers y from 300 to 339 and x from 310 to 509. The
        // edges of letters are blended with the background, so one pixel of the exact colour is
        // enough, and the search stops there.
        for (int y = image.height() / 2 - 40; y < image.height() / 2 && !primaryFound; ++y)
            for (int x = image.width() / 2 - 100; x < image.width() / 2 + 100 && !primaryFound; ++x)
                primaryFound = image.pixelColor(x, y).rgb() == expected.primary.rgb();
        EXPECT_TRUE(primaryFound) << path.toStdString();
        // Takes the old root down before the next turn replaces the settings it reads.
        window.reset();
    }
}

TEST(RootInArabic, TheRootMirrorsAndTakesTheLocaleAtOnce) {
    LocaleSettings locales(std::make_shared<LibraryTextModules>(), [] { return QStringList(); });
    FakeSettingsNotifier settings;
    FirstFrame frame;
    auto window = std::make_unique<QQuickWindow>();
    auto* root = new AppRoot(
        window.get(), new RootViewModel(settings.source(), std::nullopt, nullptr), frame, &locales);
    root->start();
    QQuickItem* item = root->rootItem();
    const auto mirrored = [&] {
        // LayoutMirroring is an attached property, which QObject::property() does not find;
        // QQmlProperty resolves the name through the item's QML context.
        return QQmlProperty::read(item, "LayoutMirroring.enabled", qmlContext(item)).toBool();
    };
    EXPECT_FALSE(mirrored());
    test::runTask(locales.setAppLocale(AppLocale::ar));
    EXPECT_TRUE(mirrored());
    EXPECT_EQ(item->property("locale").value<QLocale>().language(), QLocale::Arabic);
    // German runs from left to right, so this shows that the mirroring is also taken back.
    test::runTask(locales.setAppLocale(AppLocale::de));
    EXPECT_FALSE(mirrored());
    EXPECT_EQ(item->property("locale").value<QLocale>().language(), QLocale::German);
}

// Han characters take each language's own forms only in its own face: fontconfig's first CJK
// match would draw Japanese, Korean and both Chinese in one of them.
TEST(RootFont, ChineseJapaneseAndKoreanResolveToTheirOwnNotoFace) {
    LocaleSettings locales(std::make_shared<LibraryTextModules>(), [] { return QStringList(); });
    FakeSettingsNotifier settings;
    FirstFrame frame;
    auto window = std::make_unique<QQuickWindow>();
    auto* root = new AppRoot(
        window.get(), new RootViewModel(settings.source(), std::nullopt, nullptr), frame, &locales);
    root->start();
    QQuickItem* item = root->rootItem();
    // A null face means that the language must not end up with one of the Noto CJK faces.
    struct Row {
        AppLocale locale;
        const char* face;
    };
    // The two rows without a face come last on purpose: they run after the CJK ones and show that
    // the face set for Chinese is dropped again. The other four need the Noto Sans CJK fonts
    // installed.
    const Row rows[] = {{AppLocale::ja, "Noto Sans CJK JP"},
                        {AppLocale::ko, "Noto Sans CJK KR"},
                        {AppLocale::zhHans, "Noto Sans CJK SC"},
                        {AppLocale::zhHant, "Noto Sans CJK TC"},
                        {AppLocale::en, nullptr},
                        {AppLocale::ar, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(localeLanguageTag(row.locale).toStdString());
        test::runTask(locales.setAppLocale(row.locale));
        // QFontInfo tells the family that was really matched, whereas QFont::family() would only
        // repeat the one asked for, even if it is not installed.
        const QString rootFace = QFontInfo(item->property("font").value<QFont>()).family();
        // The type scale's fonts (titles, body texts) take the same face.
        const QString titleFace =
            QFontInfo(root->model()->type().value("titleLarge").value<QFont>()).family();
        if (row.face) {
            EXPECT_EQ(rootFace, row.face);
            EXPECT_EQ(titleFace, row.face);
        } else {
            EXPECT_FALSE(rootFace.startsWith("Noto Sans CJK")) << rootFace.toStdString();
            EXPECT_FALSE(titleFace.startsWith("Noto Sans CJK")) << titleFace.toStdString();
        }
    }
}

TEST_F(RootInWindow, ListsDragWithMouseAndTouch) {
    start(ThemeMode::light);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A list of the kind the screens use, laid over the root view.
    QQmlComponent component(root->engine());
    // 200 rows are far taller than the window, so the list has room to scroll for both drags.
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        ListView {
            model: 200
            delegate: ItemDelegate { width: ListView.view.width; text: "Row " + index }
        })",
                      QUrl("qrc:/qt/qml/Glanceport/App/screens/test/DragList.qml"));
    ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    auto* list = qobject_cast<QQuickItem*>(component.create(root->engine()->rootContext()));
    ASSERT_NE(list, nullptr);
    // The object parent deletes the list with the root; the parent item, set next, makes it
    // visible. The z value then puts it above its siblings, so that it gets the presses.
    list->setParent(root->rootItem());
    list->setParentItem(root->rootItem());
    list->setZ(10);
    list->setSize(root->rootItem()->size());

    const auto contentY = [&] { return list->property("contentY").toDouble(); };
    // Mouse: press, move in steps, release.
    const QPoint start(400, 500);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
    // Ten moves of 30 pixels take the pointer from y 500 to 200. Steps are needed because a list
    // begins to scroll only after the pointer has passed the drag threshold.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window.get(), start - QPoint(0, step * 30));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start - QPoint(0, 300));
    const double afterMouse = contentY();
    // The pointer travels 300 pixels, but the part used up before the drag is recognised may not
    // scroll, so the test asks for only 100.
    EXPECT_GT(afterMouse, 100.0);

    // Touch.
    auto* touch = QTest::createTouchDevice();
    // Each touchEvent() sequence is a temporary that sends its points when it is destroyed, so
    // every statement here delivers one separate event.
    QTest::touchEvent(window.get(), touch).press(0, start, window.get());
    for (int step = 1; step <= 10; ++step)
        QTest::touchEvent(window.get(), touch).move(0, start - QPoint(0, step * 30), window.get());
    QTest::touchEvent(window.get(), touch).release(0, start - QPoint(0, 300), window.get());
    // The touch drag starts from where the mouse left the list, so its own share is measured
    // against that position.
    EXPECT_GT(contentY(), afterMouse + 100.0);
}
