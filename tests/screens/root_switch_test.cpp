// The root's home: the welcome pages over a home that is built from the first frame, the
// empty layer at once when the first run was completed before, and finishing, which stores
// "welcome_completed" and fades the pages out over 500 ms, or keeps them when the write fails.

#include "foundation/i18n/locale_settings.h"
#include "foundation/i18n/text_modules.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/providers/core_providers.h"
#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/root/app_root.h"
#include "screens/root/first_frame.h"
#include "screens/root/root_switch_model.h"
#include "screens/screen_composition.h"
#include "screens/welcome/welcome_view_model.h"
#include "support/animation_clock.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace gp;
using namespace std::chrono_literals;

namespace {

class ThemeNotifier : public StateNotifier<ThemeSettings> {
public:
    using StateNotifier::StateNotifier;
};

// Runs the real persistence service in a temporary home. A test first puts the stored state in
// place, then calls start(), and from then on works through the window as a user would.
class RootSwitchTest : public ::testing::Test {
protected:
    // The switch model reads the stored flag when it is built, so whatever a test stores for it
    // has to be written before this call. On return the window is exposed and the first frame has
    // been reached.
    void start() {
        window = std::make_unique<QQuickWindow>();
        window->resize(820, 680);
        auto* model =
            new RootViewModel({&theme, [this] { return theme.state(); }}, std::nullopt, nullptr);
        root = new AppRoot(window.get(), model, frame, &locales);
        // The model gets a factory, not finished pages: the welcome view model is made only when
        // the flag is unset, and onDone is the way it reports that the user has finished.
        root->setRootSwitch(new RootSwitchModel(
            persistence, [this](WelcomeViewModel::OnDone onDone, QObject* parent) {
                WelcomeServices services;
                services.locales = &locales;
                return new WelcomeViewModel(services, std::move(onDone), parent);
            }));
        root->start();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test::runTask(frame.wait());
    }
    // The root refers to the frame, the theme, the locales and the persistence, so the window that
    // holds it goes while they are still alive.
    void TearDown() override { window.reset(); }

    // Searches the whole object tree by objectName and gives null when nothing matches, which the
    // tests use as proof that a page does not exist.
    QQuickItem* item(const char* name) const {
        return root->rootItem()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // Sends a real mouse click to the button's centre in scene coordinates, so an item lying over
    // the button would catch it and the test would fail.
    void clickClose() {
        QQuickItem* close = item("welcomeClose");
        ASSERT_NE(close, nullptr);
        const QPointF centre = close->mapToScene({close->width() / 2, close->height() / 2});
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Opens a store of its own instead of asking the fixture's, so a flag that is set only in that
    // object's memory does not count. A missing flag reads as false.
    bool storedCompleted() const {
        return PreferencesStore::open()->getBool("welcome_completed").value_or(false);
    }
    // A directory at the file's path makes the store's writes fail. The file has to go first,
    // because mkpath cannot create a directory where a file stands. Mending removes the directory
    // and leaves no file, so the next write creates it afresh.
    void breakWrites(bool broken) {
        const QString path = preferences->filePath();
        if (broken) {
            QFile::remove(path);
            QDir().mkpath(path);
        } else {
            QDir(path).removeRecursively();
        }
    }

    // Has to stay the first member: the initialisers below open the store and build their paths
    // inside this home, and members are initialised in the order of declaration.
    test::TemporaryHome home;
    std::shared_ptr<PreferencesStore> preferences = PreferencesStore::open();
    LocaleSettings locales{std::make_shared<LibraryTextModules>(), [] { return QStringList(); }};
    std::shared_ptr<PersistenceService> persistence = std::make_shared<PersistenceService>(
        preferences, makeKeyFileStore(home.configDir() + "/glanceport/key"),
        home.dataDir() + "/glanceport", false, std::nullopt, locales);
    ThemeNotifier theme{ThemeSettings{ThemeMode::light, std::nullopt}};
    FirstFrame frame;
    std::unique_ptr<QQuickWindow> window;
    AppRoot* root = nullptr;
};

} // namespace

TEST_F(RootSwitchTest, AStoredCompletionShowsTheEmptyLayerAtOnce) {
    test::runTask(persistence->storeWelcomeCompleted());
    start();
    EXPECT_NE(item("welcome-completed"), nullptr);
    EXPECT_EQ(item("welcome"), nullptr);
    EXPECT_EQ(root->rootSwitch()->welcome(), nullptr);
    EXPECT_TRUE(item("homePage")->isVisible());
}

TEST_F(RootSwitchTest, TheHomeIsBuiltUnderTheWelcomeFromTheFirstFrame) {
    start();
    ASSERT_NE(item("welcome"), nullptr);
    EXPECT_TRUE(item("welcome")->isVisible());
    EXPECT_EQ(item("welcome-completed"), nullptr);
    QQuickItem* homePage = item("homePage");
    ASSERT_NE(homePage, nullptr);
    EXPECT_TRUE(homePage->isVisible());
    // The home already has the window's full size beneath the pages, so nothing has to be laid out
    // when they fade.
    EXPECT_EQ(homePage->size(), QSizeF(820, 680));
    EXPECT_TRUE(frame.reached());
}

TEST_F(RootSwitchTest, FinishingStoresTheFlagAndFadesThePagesOutOver500Ms) {
    start();
    // Takes over the animation time before the click starts the fade. The waits below run the
    // event loop without moving the fade on; only advance() does.
    test::AnimationClock clock;
    clickClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root->rootSwitch()->showWelcome(); }, 5000));
    EXPECT_TRUE(storedCompleted());
    ASSERT_NE(item("welcome"), nullptr); // fading, not gone
    ASSERT_NE(item("welcome-completed"), nullptr);
    // The fade changes the opacity of the layers, which are the parents of the two named pages, so
    // the layers are what is watched.
    QPointer<QQuickItem> outgoing = item("welcome")->parentItem();
    QPointer<QQuickItem> incoming = item("welcome-completed")->parentItem();
    clock.advance(250ms);
    // Half way: the incoming layer linearly at a half, the outgoing one on its symmetric curve.
    EXPECT_NEAR(incoming->opacity(), 0.5, 0.05);
    EXPECT_NEAR(outgoing->opacity(), 0.5, 0.08);
    EXPECT_NE(item("welcome"), nullptr);
    // Together with the 250 ms above this makes 520 ms, just past the end of the 500 ms fade.
    clock.advance(270ms);
    // The faded layer is released, and its page deleted from the event loop.
    EXPECT_FALSE(outgoing->property("active").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("welcome") == nullptr; }, 5000));
    EXPECT_EQ(incoming->opacity(), 1.0);
    // Never set back.
    test::runTask(root->rootSwitch()->completeWelcome());
    EXPECT_FALSE(root->rootSwitch()->showWelcome());
}

TEST_F(RootSwitchTest, AFailedWriteKeepsThePagesForAnotherTry) {
    start();
    WelcomeViewModel* welcome = root->rootSwitch()->welcome();
    breakWrites(true);
    clickClose();
    // This wait only shows that the attempt is over. Success and failure are told apart by
    // showWelcome(), which stays true when the write failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !welcome->finishing(); }, 5000));
    EXPECT_TRUE(root->rootSwitch()->showWelcome());
    EXPECT_NE(item("welcome"), nullptr);
    breakWrites(false);
    clickClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root->rootSwitch()->showWelcome(); }, 5000));
    EXPECT_TRUE(storedCompleted());
}

TEST_F(RootSwitchTest, TheCompositionReadsTheFlagOnceAndGivesThePagesTheAppsLanguages) {
    ProviderContainer container;
    container.override<PersistenceProvider>(persistence);
    ScreenComposition composition(container);
    std::unique_ptr<RootSwitchModel> first(composition.createRootSwitchModel());
    ASSERT_TRUE(first->showWelcome());
    ASSERT_NE(first->welcome(), nullptr);
    // A fixed number: adding a language to the app or removing one changes it.
    EXPECT_EQ(first->welcome()->languages()->entries().size(), 22);
    test::runTask(first->completeWelcome());
    EXPECT_FALSE(first->showWelcome());
    // The same composition builds a second model after the first has stored the flag. The new
    // model finds it set, so the flag is read for each model and not remembered by the
    // composition.
    std::unique_ptr<RootSwitchModel> second(composition.createRootSwitchModel());
    EXPECT_FALSE(second->showWelcome());
    EXPECT_EQ(second->welcome(), nullptr);
}

namespace {

// The window's picture around an item (its focus ring included).
QImage pictureAround(QQuickWindow& window, QQuickItem* item) {
    // toAlignedRect rounds outwards so that no partly covered pixel is lost: an item from x 10.4
    // to 50.2 gives 10 to 51, and with the margin of 6 the picture spans 4 to 57.
    const QRect place =
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    return window.grabWindow().copy(place.adjusted(-6, -6, 6, 6));
}

} // namespace

// The keyboard on the welcome pages over the home: Tab walks the top layer only, "Next" shows
// that it has the focus, and Enter and Space both press it.
TEST_F(RootSwitchTest, TheKeyboardStaysOnTheWelcomeAndEnterAndSpacePressNext) {
    start();
    // A control of the home beneath, as the home's tabs and bars are.
    QQmlComponent component(root->engine());
    // Qt.StrongFocus makes this button a stop for Tab, so it would be reached if the focus could
    // leave the welcome pages.
    component.setData("import QtQuick\nimport QtQuick.Controls\nButton { objectName: "
                      "\"homeControl\"; text: \"Beneath\"; focusPolicy: Qt.StrongFocus }",
                      QUrl("qrc:/qt/qml/Glanceport/App/HomeControl.qml"));
    auto* beneath = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(beneath, nullptr) << component.errorString().toStdString();
    // The QObject parent decides who deletes the button, the parent item decides where it is drawn
    // and takes part in the focus order; both are needed.
    beneath->setParent(root);
    beneath->setParentItem(item("homeLayer"));

    QQuickItem* next = item("bottomActionButton");
    ASSERT_NE(next, nullptr);
    const QImage unfocused = pictureAround(*window, next);
    QStringList reached;
    // Limited to 12 presses, so a Tab order that never reaches the button ends the loop instead of
    // hanging; the assertion after it then prints the names that were visited.
    for (int i = 0; i < 12 && window->activeFocusItem() != next; ++i) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_NE(focused, beneath) << "Tab walked into the home beneath";
        if (focused)
            reached << focused->objectName();
    }
    ASSERT_EQ(window->activeFocusItem(), next) << reached.join(", ").toStdString();
    EXPECT_NE(pictureAround(*window, next), unfocused) << "the focus does not show";

    WelcomeViewModel* welcome = root->rootSwitch()->welcome();
    ASSERT_NE(welcome, nullptr);
    // The pages add up: Return goes from page 0 to 1, then Space from 1 to 2, so the order of the
    // rows matters.
    const struct {
        Qt::Key key;
        int page;
    } presses[] = {{Qt::Key_Return, 1}, {Qt::Key_Space, 2}};
    for (const auto& press : presses) {
        QTest::keyClick(window.get(), press.key);
        // The next press waits until the carousel's turn has ended.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // currentPage() alone can be right while the carousel is still turning. At
                // position 0.99 the distance to page 1 is 0.01, far over 1e-6, so the wait goes on
                // until it has come to rest.
                return welcome->currentPage() == press.page &&
                       std::abs(welcome->carousel()->position() - press.page) < 1e-6;
            },
            5000))
            << "key " << press.key;
    }
}
