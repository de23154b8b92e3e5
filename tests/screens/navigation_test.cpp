// Routes on the real root: a push answers the page's result, popToFirstRoute ends a dialog over
// two pages, the styles' durations, the back-swipe (and a click at the edge passing through), a
// page popping the stack itself, the root going away; the confirmation dialog and sheet
// answering through their buttons, a tap outside and Escape; Escape closing the innermost popup
// first; the scrim darkening the page; the app's keys; a dialog mirrored in a right-to-left
// language; PNGs of the dialog and the sheets in light and dark.

#include "foundation/i18n/locale_settings.h"
#include "foundation/utils/platform.h"
#include "screens/dialogs/dialogs.h"
#include "screens/dialogs/save_file_view_model.h"
#include "screens/root/window_watcher.h"
#include "screens/shortcuts/app_shortcuts.h"
#include "support/root_fixture.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlListReference>
#include <QQmlProperty>
#include <QTemporaryDir>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// Keeps a task's answer once it has come.
template <class T> struct Answer {
    // The awaited answer may itself be an optional. Then done says that the task has ended, and
    // the inner optional whether it brought a result or was dismissed.
    std::optional<T> value;
    bool done = false;
};

// Takes the answer as a shared pointer by value: the coroutine's frame keeps it alive even if the
// test has dropped its own copy before the route ends.
template <class T> QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<Answer<T>> answer) {
    try {
        answer->value = co_await std::move(task);
        answer->done = true;
    } catch (const std::exception& error) {
        // Nobody awaits this task, so an exception leaving it would go unnoticed; here it fails
        // the test.
        ADD_FAILURE() << error.what();
    }
}

// The task returned by keep() is dropped on purpose. A QCoro task starts at once and runs on
// without its handle, so the test can go on pressing keys while the route is still open.
template <class T> std::shared_ptr<Answer<T>> watch(QCoro::Task<T>&& task) {
    auto answer = std::make_shared<Answer<T>>();
    keep(std::move(task), answer);
    return answer;
}

class Routes : public test::RootFixture {
protected:
    void SetUp() override { start(); }

    QQuickItem* page(const QString& name, const QByteArray& body = {}) {
        // The body is placed inside the Page before its closing brace, so it can use the id
        // "page". A mistake in it makes create() return null, and the exception then carries the
        // QML error text.
        QQmlComponent component(root->engine());
        component.setData("import QtQuick\nimport QtQuick.Controls\nPage { id: page; background: "
                          "Rectangle { color: \"steelblue\" }\n" +
                              body + "}",
                          QUrl("qrc:/qt/qml/Glanceport/App/TestPage.qml"));
        auto* made = qobject_cast<QQuickItem*>(component.create());
        if (!made)
            throw std::runtime_error(component.errorString().toStdString());
        made->setObjectName(name);
        // create() leaves the object to its caller; the root as its QObject parent makes sure that
        // it goes at the latest with the root.
        made->setParent(root);
        return made;
    }
    auto push(const QString& name, std::optional<PageTransition> transition = std::nullopt,
              const QByteArray& body = {}) {
        return watch(navigation().pushPage(page(name, body), transition));
    }
    // A popup that is no route, in the root as the home's drawer and the tab's menus are.
    QObject* ownPopup(const QByteArray& qml) {
        QQmlComponent component(root->engine());
        component.setData("import QtQuick\nimport QtQuick.Controls\n" + qml,
                          QUrl("qrc:/qt/qml/Glanceport/App/TestPopup.qml"));
        QObject* made = component.create();
        if (!made)
            throw std::runtime_error(component.errorString().toStdString());
        made->setParent(root->rootItem());
        // Two different parents: the QObject parent above settles who deletes the popup, the
        // "parent" property the item it is shown over.
        made->setProperty("parent", QVariant::fromValue<QQuickItem*>(root->rootItem()));
        return made;
    }
    // The StackView counts the home page, so it rests at 1. navigation().depth() counts the open
    // routes, dialogs included, and rests at 0.
    int stackDepth() { return root->navigator()->property("depth").toInt(); }
    auto confirmDialog() {
        auto answer = watch(showConfirmDialog(navigation(), "Delete device?", "Desk is removed."));
        waitOpened("confirmDialog");
        return answer;
    }
    auto confirmSheet(bool destructive = false) {
        auto answer = watch(showConfirmSheet(navigation(), "Pair with Desk?",
                                             "As soon as your pairing request is approved, you "
                                             "can capture screenshots remotely.",
                                             "Send Pairing Request", destructive));
        waitOpened("confirmSheet");
        return answer;
    }
    QQuickItem* inPopup(const QString& popup, const QString& name) {
        // Searches below the popup object itself, because a popup's content is not shown under the
        // root page. A popup that is already gone gives null.
        QObject* found = object(popup);
        return found ? found->findChild<QQuickItem*>(name) : nullptr;
    }
    // The longest animation of one of the StackView's four transitions.
    int duration(const char* transition) {
        auto* value = root->navigator()->property(transition).value<QObject*>();
        // A transition that is not set gives -1, which keeps it apart from one that lasts 0 ms.
        if (!value)
            return -1;
        QQmlListReference animations(value, "animations");
        int longest = 0;
        for (qsizetype i = 0; i < animations.count(); ++i)
            longest = std::max(longest, animations.at(i)->property("duration").toInt());
        return longest;
    }
};

} // namespace

TEST_F(Routes, APushAnswersThePagesResultOnce) {
    auto pushed = push("first", PageTransition::none);
    EXPECT_EQ(navigation().depth(), 1);
    navigation().popRoute(QVariant(42));
    settle();
    ASSERT_TRUE(pushed->done);
    EXPECT_EQ(pushed->value->value(), QVariant(42));
    // Nothing more to pop: the home page stays.
    navigation().popRoute(QVariant(7));
    settle();
    EXPECT_EQ(stackDepth(), 1);
    EXPECT_EQ(pushed->value->value(), QVariant(42));
}

TEST_F(Routes, PopToFirstRouteEndsADialogOverTwoPages) {
    auto first = push("first", PageTransition::none);
    auto second = push("second", PageTransition::none);
    auto dialog = confirmDialog();
    // The dialog is a route like the pages, hence three.
    EXPECT_EQ(navigation().depth(), 3);
    navigation().popToFirstRoute();
    settle();
    // Both pages end although no result was given: their tasks finish with an empty answer and do
    // not hang.
    for (const auto* answer : {first.get(), second.get()}) {
        ASSERT_TRUE(answer->done);
        EXPECT_FALSE(answer->value->has_value());
    }
    ASSERT_TRUE(dialog->done);
    EXPECT_FALSE(dialog->value->has_value());
    EXPECT_EQ(navigation().depth(), 0);
    waitStackIdle();
    EXPECT_EQ(stackDepth(), 1);
    // The dialog's answer comes before its object is gone, so the disappearance is waited for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return object("confirmDialog") == nullptr; }, 5000));
}

TEST_F(Routes, EachStyleSetsItsOwnTransitionsOnTheNavigator) {
    push("faded", PageTransition::fade);
    EXPECT_EQ(duration("pushEnter"), 300);
    EXPECT_EQ(duration("pushExit"), 300);
    // The next push would otherwise meet the running animation of this one.
    waitStackIdle();
    push("plain", PageTransition::none);
    EXPECT_EQ(duration("pushEnter"), 0);
    EXPECT_EQ(duration("pushExit"), 0);
    // Each route leaves with its own style.
    navigation().popRoute();
    // The plain page lies on top and leaves without animation; the page beneath leaves later with
    // the 300 ms of its fade. The transitions are therefore set anew for each pop and not kept
    // from the last push.
    EXPECT_EQ(duration("popExit"), 0);
    navigation().popRoute();
    EXPECT_EQ(duration("popEnter"), 300);
    EXPECT_EQ(duration("popExit"), 300);
}

TEST_F(Routes, TheBackSwipePopsASlidingPage) {
    auto slid = push("slid", PageTransition::slide);
    waitStackIdle();
    EXPECT_TRUE(navigation().canSwipeBack());
    // Starts at x = 4, inside the strip at the leading edge, and moves 400 px inwards.
    drag(QPoint(4, 300), QPoint(400, 0));
    settle();
    ASSERT_TRUE(slid->done);
    EXPECT_FALSE(slid->value->has_value());

    // A fading page has no back-swipe.
    auto faded = push("faded", PageTransition::fade);
    waitStackIdle();
    drag(QPoint(4, 300), QPoint(400, 0));
    settle();
    // The same drag as before, so what differs is the page's style alone.
    EXPECT_FALSE(faded->done);
}

// A page that closes itself through its own back control, past the navigator: its route ends
// all the same, and the back-swipe strip does not stay over the page beneath.
TEST_F(Routes, APageThatPopsTheStackItselfEndsItsRouteAndItsSwipe) {
    auto slid = push("slid", PageTransition::slide,
                     "Button { objectName: \"ownBack\"; x: 100; y: 100; width: 100; height: 48; "
                     "onClicked: page.StackView.view.pop() }");
    waitStackIdle();
    // Makes sure that the swipe was there at all, or its absence at the end would prove nothing.
    ASSERT_TRUE(navigation().canSwipeBack());
    click(item("ownBack"));
    settle();
    ASSERT_TRUE(slid->done);
    EXPECT_FALSE(slid->value->has_value());
    EXPECT_EQ(navigation().depth(), 0);
    EXPECT_FALSE(navigation().canSwipeBack());
    waitStackIdle();
    EXPECT_EQ(stackDepth(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("slid") == nullptr; }, 5000))
        << "the page was kept";
}

// The swipe strip lies over a sliding page's leading 24 px: a click there reaches the page's
// back button, and only a drag swipes.
TEST_F(Routes, AClickAtASlidingPagesLeadingEdgeReachesItsBackButton) {
    auto slid = push("slid", PageTransition::slide,
                     "property int backs: 0\n"
                     "Button { objectName: \"edgeBack\"; x: 0; y: 200; width: 48; height: 48; "
                     "onClicked: page.backs++ }");
    waitStackIdle();
    ASSERT_TRUE(navigation().canSwipeBack());
    // x = 10 lies both under the 24 px strip and on the button, which covers 0 to 48 across and
    // 200 to 248 down.
    clickAt(QPoint(10, 224));
    settle();
    EXPECT_EQ(item("slid")->property("backs").toInt(), 1);
    EXPECT_FALSE(slid->done);
    // The same starting point as the click: what decides between button and swipe is the movement,
    // not the place.
    drag(QPoint(10, 224), QPoint(400, 0));
    settle();
    EXPECT_TRUE(slid->done) << "the drag no longer swipes";
}

// Escape goes to the innermost open layer first: a drawer or menu that is open over the routes
// closes and the route stays; one that does not close by Escape holds it.
TEST_F(Routes, EscapeClosesTheInnermostPopupBeforeTheRoute) {
    const QByteArray drawer = "Drawer { width: 300; height: 600 }";
    const QByteArray menu = "Popup { width: 200; height: 200; closePolicy: Popup.CloseOnEscape }";
    const QByteArray held =
        "Popup { modal: true; width: 200; height: 200; closePolicy: Popup.NoAutoClose }";
    const struct {
        const char* name;
        QList<QByteArray> opened; // bottom first
        bool closes;
    } cases[] = {
        {"drawer", {drawer}, true},
        {"menu", {menu}, true},
        {"menu over a drawer", {drawer, menu}, true},
        {"held", {held}, false},
    };
    // One page stays open through every case; an Escape that slips past a popup would end it and
    // show up in the depth.
    auto pushed = push("page", PageTransition::none);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the popups at the end of each pass. They also have a QObject parent, but a
        // deleted child leaves its parent's list, so it is not deleted twice.
        std::vector<std::unique_ptr<QObject>> popups;
        for (const QByteArray& qml : c.opened) {
            popups.emplace_back(ownPopup(qml));
            QObject* popup = popups.back().get();
            QMetaObject::invokeMethod(popup, "open");
            // "opened" turns true only when the enter transition is over, so the key meets a popup
            // that is fully open.
            ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 5000));
        }
        // From the innermost out, one per press.
        for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
            QObject* popup = it->get();
            key(Qt::Key_Escape);
            settle();
            EXPECT_EQ(navigation().depth(), 1) << "the route moved";
            EXPECT_FALSE(pushed->done);
            // A popup that holds Escape has to be closed by hand, or it would still lie over the
            // route for the final key press.
            if (!c.closes) {
                EXPECT_TRUE(popup->property("visible").toBool());
                QMetaObject::invokeMethod(popup, "close");
            }
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 5000));
            for (auto below = std::next(it); below != popups.rend(); ++below)
                EXPECT_TRUE((*below)->property("visible").toBool()) << "an outer one closed too";
        }
    }
    key(Qt::Key_Escape);
    settle();
    EXPECT_TRUE(pushed->done) << "with nothing open, Escape pops the route";
}

// The scrim behind a dialog darkens the window in both themes.
TEST_F(Routes, TheScrimDarkensThePageInBothThemes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        // Near the lower left corner, outside the dialog in the middle, so the pixel shows the
        // page and not the dialog's panel.
        const QPoint corner(20, window->height() - 20);
        const QColor page = window->grabWindow().pixelColor(corner);
        confirmDialog();
        const QColor dimmed = window->grabWindow().pixelColor(corner);
        EXPECT_LT(dimmed.lightnessF(), page.lightnessF() - 0.02)
            << page.name().toStdString() << " -> " << dimmed.name().toStdString();
        navigation().popRoute();
        // The scrim fades with the dialog; without this wait the dark pass could take an already
        // dimmed pixel as its undimmed page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return object("confirmDialog") == nullptr; }, 5000));
    }
}

TEST_F(Routes, EveryOpenRouteAnswersNoneWhenTheRootGoesAway) {
    auto pushed = push("page");
    auto dialog = confirmDialog();
    // Nothing is popped here: the routes must answer on their own while the root is being
    // destroyed. The pointer to the root is cleared because its object went with the window.
    window.reset();
    root = nullptr;
    // Lets queued events and waiting coroutines run, without which the answers might not have
    // arrived yet.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(pushed->done);
    EXPECT_FALSE(pushed->value->has_value());
    ASSERT_TRUE(dialog->done);
    EXPECT_FALSE(dialog->value->has_value());
}

TEST_F(Routes, TheConfirmDialogAnswersFalseAndTrue) {
    const struct {
        const char* button;
        bool answer;
    } cases[] = {{"confirmCancel", false}, {"confirmOk", true}};
    for (const auto& c : cases) {
        auto answer = confirmDialog();
        click(inPopup("confirmDialog", c.button));
        settle();
        ASSERT_TRUE(answer->done) << c.button;
        ASSERT_TRUE(answer->value->has_value()) << c.button;
        // The outer star opens the Answer, the inner one the dialog's own optional; an answer of
        // false is thus not the same as none.
        EXPECT_EQ(**answer->value, c.answer) << c.button;
        EXPECT_TRUE(QTest::qWaitFor([&] { return object("confirmDialog") == nullptr; }, 5000));
    }
}

// A dialog lies in the window's overlay, not under the root: it mirrors itself, its title, its
// content and its buttons, as the pages do in a right-to-left language.
TEST_F(Routes, ADialogMirrorsWithTheLanguage) {
    // English comes last, so the app-wide language is back to English for the tests that follow.
    const struct {
        AppLocale locale;
        bool mirrored;
    } cases[] = {{AppLocale::ar, true}, {AppLocale::en, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mirrored));
        test::runTask(localeSettings().setAppLocale(c.locale));
        auto answer = confirmDialog();
        settle();
        QQuickItem* cancel = inPopup("confirmDialog", "confirmCancel");
        QQuickItem* ok = inPopup("confirmDialog", "confirmOk");
        ASSERT_TRUE(cancel && ok);
        const qreal cancelX = cancel->mapToScene({0, 0}).x(), okX = ok->mapToScene({0, 0}).x();
        // From left to right Cancel stands before OK; mirrored, OK has the smaller x.
        EXPECT_EQ(okX < cancelX, c.mirrored) << okX << " " << cancelX;
        // The title, and the message the dialog put in the frame's content, inherit it.
        for (const char* name : {"dialogTitle", "confirmMessage"}) {
            QQuickItem* label = inPopup("confirmDialog", name);
            EXPECT_EQ(
                QQmlProperty::read(label, "LayoutMirroring.enabled", qmlContext(label)).toBool(),
                c.mirrored)
                << name;
        }
        click(cancel);
        ASSERT_TRUE(QTest::qWaitFor([&] { return object("confirmDialog") == nullptr; }, 5000));
    }
}

TEST_F(Routes, TheConfirmSheetAnswersTrueFromItsButtonAndNoneWhenDismissed) {
    auto pressed = confirmSheet();
    click(inPopup("confirmSheet", "confirmSheetButton"));
    settle();
    ASSERT_TRUE(pressed->done);
    EXPECT_EQ(*pressed->value, std::optional<bool>(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("confirmSheet") == nullptr; }, 5000));

    auto tapped = confirmSheet();
    // A tap on the panel keeps it; one above it dismisses it.
    click(inPopup("confirmSheet", "sheetTitle"));
    settle();
    EXPECT_FALSE(tapped->done);
    clickAt(QPoint(400, 40));
    settle();
    ASSERT_TRUE(tapped->done);
    // Dismissing gives no answer, never false: the caller can tell it from a decision.
    EXPECT_EQ(*tapped->value, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("confirmSheet") == nullptr; }, 5000));

    auto escaped = confirmSheet();
    key(Qt::Key_Escape);
    settle();
    ASSERT_TRUE(escaped->done);
    EXPECT_EQ(*escaped->value, std::nullopt);
}

TEST_F(Routes, EscapeClosesOneRoutePerPressAndNothingOnTheHomePage) {
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(stackDepth(), 1);

    auto pushed = push("page", PageTransition::none);
    auto dialog = confirmDialog();
    // The dialog was opened last and takes the first press; the page needs a second one.
    key(Qt::Key_Escape);
    settle();
    // The dialog only.
    ASSERT_TRUE(dialog->done);
    EXPECT_FALSE(pushed->done);
    EXPECT_EQ(navigation().depth(), 1);
    key(Qt::Key_Escape);
    settle();
    ASSERT_TRUE(pushed->done);
    EXPECT_EQ(navigation().depth(), 0);
    // The third press meets just the home page, which must stay on the stack.
    key(Qt::Key_Escape);
    settle();
    waitStackIdle();
    EXPECT_EQ(stackDepth(), 1);
}

TEST_F(Routes, PngsOfTheConfirmDialogAndSheets) {
    confirmDialog();
    savePngs("confirm-dialog");
    navigation().popRoute();
    // Waits until the object is gone, so the next picture does not show the closing dialog behind
    // the sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("confirmDialog") == nullptr; }, 5000));
    confirmSheet(false);
    savePngs("confirm-sheet");
    navigation().popRoute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return object("confirmSheet") == nullptr; }, 5000));
    confirmSheet(true);
    savePngs("confirm-sheet-destructive");
}

namespace {

// Stands in for the real watcher and merely counts, so the window stays open and the test can go
// on.
class CountingWatcher : public WindowWatcher {
public:
    void handleWindowClose() override { ++closes; }
    int closes = 0;
};

// Does not start the root in SetUp: the quit test has to choose the platform first. The platform
// is reset after the root has been taken down, so the choice does not reach other tests.
class Keys : public test::RootFixture {
protected:
    void TearDown() override {
        RootFixture::TearDown();
        setPlatformForTesting(std::nullopt);
    }
};

} // namespace

TEST_F(Keys, ControlWClosesTheWindowAfter200Ms) {
    start();
    CountingWatcher watcher;
    root->setWindowWatcher(&watcher);
    key(Qt::Key_W, Qt::ControlModifier);
    // The timeline is the test's own clock, so the two steps pin the limit exactly: nothing at 199
    // ms, the close at 200.
    timeline.advance(199ms);
    EXPECT_EQ(watcher.closes, 0);
    timeline.advance(1ms);
    EXPECT_EQ(watcher.closes, 1);
}

TEST_F(Keys, ControlWClosesNothingWhenTheShortcutsDiedMeanwhile) {
    start();
    CountingWatcher watcher;
    // Built apart from the root's shortcuts, so that they can be destroyed while their timer is
    // pending.
    AppShortcuts::Actions actions;
    actions.windowWatcher = [&] { return &watcher; };
    actions.timers = timeline.timerFactory();
    auto shortcuts = std::make_unique<AppShortcuts>(navigation(), window.get(), actions);
    shortcuts->closeWindow();
    timeline.advance(100ms);
    // Destroyed at 100 ms of the 200. The clock then runs on to 300, well past the moment at which
    // the close was due.
    shortcuts.reset();
    timeline.advance(200ms);
    EXPECT_EQ(watcher.closes, 0);
}

TEST_F(Keys, ControlQQuitsOnLinuxOnly) {
    const struct {
        TargetPlatform platform;
        int exits;
    } cases[] = {{TargetPlatform::linux, 1}, {TargetPlatform::macos, 0}};
    for (const auto& c : cases) {
        // Set before start(), so the root is built for this platform.
        setPlatformForTesting(c.platform);
        start();
        int exits = 0;
        root->setExitApp([&] { ++exits; });
        key(Qt::Key_Q, Qt::ControlModifier);
        settle();
        EXPECT_EQ(exits, c.exits) << int(c.platform);
        // Takes the root down before the next pass builds its own, and before the counter that its
        // callback refers to goes out of scope.
        window.reset();
    }
}

TEST_F(Routes, TheSaveDialogSuggestsTheNameAndAnswersThePathOrNone) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("inner"));
    const struct {
        const char* method;
        bool chosen;
    } cases[] = {{"cancel", false}, {"accept", true}};
    for (const auto& c : cases) {
        auto answer = watch(
            showSaveDialog(navigation(), "Screenshot_2026-12-16_14.30.00.png", folder.path()));
        QObject* dialog = object("saveFileDialog");
        ASSERT_NE(dialog, nullptr);
        QObject* model = dialog->property("viewModel").value<QObject*>();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->property("selectedFile").toUrl().toLocalFile(),
                  folder.path() + "/Screenshot_2026-12-16_14.30.00.png");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
        // Calls the model by method name, "cancel" or "accept", so the answer is tested apart from
        // the buttons.
        QMetaObject::invokeMethod(model, c.method);
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer->done; }, 5000)) << c.method;
        EXPECT_EQ(answer->value->has_value(), c.chosen) << c.method;
        if (c.chosen) {
            EXPECT_EQ(answer->value->value(),
                      folder.path() + "/Screenshot_2026-12-16_14.30.00.png");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return object("saveFileDialog") == nullptr; }, 5000));
    }
}

// The path is the folder and the name as they stand: "#" and "?" are no URL's fragment or
// query; a name with a folder part or none at all cannot be saved; the folders open and close.
TEST(SaveFileModel, MakesThePathFromTheFolderAndTheNameAsTheyStand) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("inner"));
    QFile file(folder.path() + "/old.png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SaveFileViewModel model(folder.path(), "a.png");
    const QVariantList entries = model.entries();
    // The folder is listed before the file, and there is no entry for the parent folder, which
    // goUp() reaches instead.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toMap()["name"], "inner");
    EXPECT_EQ(entries[0].toMap()["folder"], true);
    EXPECT_EQ(entries[1].toMap()["name"], "old.png");

    const struct {
        QString name;
        bool saves;
    } names[] = {{"shot #1?.png", true}, {" spaced .png", true}, {"", false},         {"  ", false},
                 {".", false},           {"..", false},          {"sub/a.png", false}};
    // Blanks around a name are kept as typed, but a name of blanks alone is refused. Whenever
    // saving is refused the file is an empty URL, so no half-made path can be picked up.
    for (const auto& n : names) {
        model.setFileName(n.name);
        EXPECT_EQ(model.canSave(), n.saves) << n.name.toStdString();
        EXPECT_EQ(model.selectedFile().toLocalFile(),
                  n.saves ? folder.path() + "/" + n.name : QString())
            << n.name.toStdString();
    }
    model.setFileName("shot #1?.png");
    // Counts the part before the extension: "shot #1?" has 8 characters.
    EXPECT_EQ(model.baseNameLength(), 8);
    QStringList chosen;
    QObject::connect(&model, &SaveFileViewModel::chosen, [&](QString path) { chosen << path; });
    // Entry 1 is the file, whose name is taken over; entry 0 is the folder, which is entered while
    // the name "old.png" stays.
    model.openEntry(1);
    EXPECT_EQ(model.fileName(), "old.png");
    model.openEntry(0);
    EXPECT_EQ(model.folder(), folder.path() + "/inner");
    EXPECT_TRUE(model.entries().isEmpty());
    model.accept();
    model.goUp();
    EXPECT_EQ(model.folder(), folder.path());
    model.setFileName("");
    // With an empty name accept() announces nothing, so the list below holds just the path
    // accepted inside "inner".
    model.accept();
    EXPECT_EQ(chosen, QStringList{folder.path() + "/inner/old.png"});
    // The label loses its closing dots, whether written as three full stops or as the single
    // ellipsis character.
    EXPECT_EQ(model.saveLabel("Save as..."), "Save as");
    EXPECT_EQ(model.saveLabel(QString::fromUtf8("Enregistrer sous\u2026")), "Enregistrer sous");
}
