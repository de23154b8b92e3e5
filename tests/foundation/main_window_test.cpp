// Bringing the main window up: the order of its steps, and a real window.

#include "foundation/window/main_window.h"
#include "support/fake_main_window.h"
#include "support/test_env.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Writes down each step by name and changes nothing else: restore() leaves `minimized` as the test
// set it, so the answers to the questions stay under the test's control.
class RecordingWindow : public test::BoundlessWindow {
public:
    bool visible = false, minimized = false, focused = false;
    QString failAt;
    QStringList calls;

    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    bool isFocused() const override { return focused; }
    void restore() override { step("restore"); }
    void showActive() override { step("show"); }
    void focus() override { step("focus"); }
    void setSkipTaskbar(bool skip) override { step(skip ? "skipTaskbar" : "inTaskbar"); }
    void hide() override { step("hide"); }
    void setPreventClose(bool prevent) override { step(prevent ? "preventClose" : "allowClose"); }
    void destroy() override { step("destroy"); }
    void setBrightness(Brightness b) override { step(b == Brightness::dark ? "dark" : "light"); }

private:
    // Notes the call before it may throw, so a failing step is itself the last entry in `calls`.
    void step(const QString& name) {
        calls << name;
        if (name == failAt)
            throw AppError(name + " failed");
    }
};

} // namespace

TEST(ShowAppWindow, RestoresOnlyAMinimisedWindowThenShowsFocusesAndReturnsToTheTaskbar) {
    RecordingWindow window;
    test::runTask(showAppWindow(window));
    // The window is not minimised here, so "restore" must be missing, not merely harmless.
    EXPECT_EQ(window.calls, (QStringList{"show", "focus", "inTaskbar"}));

    window.calls.clear();
    window.minimized = true;
    test::runTask(showAppWindow(window));
    EXPECT_EQ(window.calls, (QStringList{"restore", "show", "focus", "inTaskbar"}));
}

TEST(ShowAppWindow, AFailingStepReachesTheCallerAndStopsTheSteps) {
    RecordingWindow window;
    window.failAt = "show";
    EXPECT_THROW(test::runTask(showAppWindow(window)), AppError);
    // "show" was noted and then threw; had the steps gone on, "focus" and "inTaskbar" would follow
    // it.
    EXPECT_EQ(window.calls, QStringList{"show"});
}

TEST(HideWindowFromTaskbar, HidesThenLeavesTheTaskbarAndAFailureStopsTheSteps) {
    RecordingWindow window;
    test::runTask(hideWindowFromTaskbar(window));
    EXPECT_EQ(window.calls, (QStringList{"hide", "skipTaskbar"}));

    RecordingWindow failing;
    failing.failAt = "hide";
    EXPECT_THROW(test::runTask(hideWindowFromTaskbar(failing)), AppError);
    // A window that could not be hidden must keep its taskbar entry, or the user would have no way
    // back to it there.
    EXPECT_EQ(failing.calls, QStringList{"hide"});
}

TEST(ShowAppWindow, WindowInFrontOnlyWhenVisibleNotMinimisedAndFocused) {
    struct Row {
        bool visible, minimized, focused, inFront;
    };
    // The first row is the one in front; each of the others turns a single flag of it, so each
    // condition is shown to matter by itself.
    for (const Row row : {Row{true, false, true, true}, Row{false, false, true, false},
                          Row{true, true, true, false}, Row{true, false, false, false}}) {
        RecordingWindow window;
        window.visible = row.visible;
        window.minimized = row.minimized;
        window.focused = row.focused;
        EXPECT_EQ(isAppWindowFocused(window), row.inFront)
            << row.visible << row.minimized << row.focused;
    }
}

TEST(ShowAppWindow, BringsAMinimisedQuickWindowBack) {
    QQuickWindow quick;
    // Set before the window was ever shown, which gives a window both invisible and minimised.
    quick.setWindowStates(Qt::WindowMinimized);
    QuickMainWindow window(&quick);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    test::runTask(showAppWindow(window));
    EXPECT_TRUE(quick.isVisible());
    EXPECT_FALSE(window.isMinimized());
    // Asks Qt's own flag as well as the wrapper, so a wrapper that merely reports the wrong state
    // does not pass.
    EXPECT_FALSE(quick.windowStates() & Qt::WindowMinimized);
}

// The taskbar state goes to the host's window system, and a failure there is the app's error.
TEST(ShowAppWindow, TheTaskbarStateGoesToTheHost) {
    // Declared ahead of the window that is given its address, so it is destroyed after that
    // window.
    struct RecordingTaskbar : engine::Taskbar {
        QList<bool> calls;
        bool fail = false;
        void setSkipTaskbar(QWindow&, bool skip) override {
            if (fail)
                throw std::runtime_error("no window manager");
            calls << skip;
        }
        void setDarkTitleBar(QWindow&, bool) override {}
    } taskbar;
    QQuickWindow quick;
    QuickMainWindow window(&quick, &taskbar);
    window.setSkipTaskbar(true);
    test::runTask(showAppWindow(window));
    // True comes from the direct call, false from the last step of showAppWindow.
    EXPECT_EQ(taskbar.calls, (QList<bool>{true, false}));
    taskbar.fail = true;
    // The host throws std::runtime_error, yet callers are to meet AppError only.
    EXPECT_THROW(window.setSkipTaskbar(true), AppError);
    // Without a taskbar object the call does nothing and raises nothing.
    QuickMainWindow withoutHost(&quick);
    EXPECT_NO_THROW(withoutHost.setSkipTaskbar(true));
}

TEST(ShowAppWindow, AWindowThatIsGoneRaises) {
    // On the heap, so that it can be deleted while the wrapper still refers to it.
    auto* quick = new QQuickWindow;
    QuickMainWindow window(quick);
    delete quick;
    // A question about a window that is gone answers false; a step on it throws.
    EXPECT_FALSE(window.isVisible());
    EXPECT_THROW(test::runTask(showAppWindow(window)), AppError);
}

// The host's window reports its moves, resizes and activation, and turns the close button into
// an event only while close prevention is on.
TEST(QuickMainWindowEvents, CloseIsAnEventOnlyWhilePrevented) {
    QQuickWindow quick;
    QuickMainWindow window(&quick);
    QList<WindowEvent> events;
    const int id = window.addEventListener([&](WindowEvent e) { events << e; });

    window.setPosition(QPointF(120.4, 90.6));
    window.setSize(QSizeF(640, 480));
    // Positions are rounded to whole pixels: 120.4 becomes 120 and 90.6 becomes 91.
    EXPECT_EQ(window.position(), QPointF(120, 91));
    EXPECT_EQ(window.size(), QSizeF(640, 480));
    EXPECT_TRUE(events.contains(WindowEvent::moved));
    EXPECT_TRUE(events.contains(WindowEvent::resized));

    quick.show();
    // Drops the moves and resizes reported so far, so that only the close events count below.
    events.clear();
    QCloseEvent unprevented;
    QCoreApplication::sendEvent(&quick, &unprevented);
    EXPECT_TRUE(unprevented.isAccepted());
    EXPECT_FALSE(events.contains(WindowEvent::close));

    // An accepted close can take the window down, so it is shown again for the visibility check
    // below.
    quick.show();
    window.setPreventClose(true);
    QCloseEvent prevented;
    QCoreApplication::sendEvent(&quick, &prevented);
    EXPECT_FALSE(prevented.isAccepted());
    // The list was last cleared before the accepted close, so this also proves that neither that
    // close nor showing the window again was reported.
    EXPECT_EQ(events, QList<WindowEvent>{WindowEvent::close});
    EXPECT_TRUE(quick.isVisible());

    window.removeEventListener(id);
    QCloseEvent unheard;
    QCoreApplication::sendEvent(&quick, &unheard);
    // Prevention is still on, but the listener is gone: the list keeps its one entry.
    EXPECT_EQ(events, QList<WindowEvent>{WindowEvent::close});
}
