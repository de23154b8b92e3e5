// Bringing the main window up: the order of its steps, a real window, and the X11 taskbar state.

#include "foundation/window/main_window.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace gp;

namespace {

class RecordingWindow : public MainWindow {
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

private:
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
    EXPECT_EQ(window.calls, QStringList{"show"});
}

TEST(ShowAppWindow, WindowInFrontOnlyWhenVisibleNotMinimisedAndFocused) {
    struct Row {
        bool visible, minimized, focused, inFront;
    };
    for (const Row row : {Row{true, false, true, true}, Row{false, false, true, false},
                          Row{true, true, true, false}, Row{true, false, false, false}}) {
        RecordingWindow window;
        window.visible = row.visible;
        window.minimized = row.minimized;
        window.focused = row.focused;
        EXPECT_EQ(isAppWindowInFront(window), row.inFront)
            << row.visible << row.minimized << row.focused;
    }
}

TEST(ShowAppWindow, BringsAMinimisedQuickWindowBack) {
    QQuickWindow quick;
    quick.setWindowStates(Qt::WindowMinimized);
    QuickMainWindow window(&quick);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    test::runTask(showAppWindow(window));
    EXPECT_TRUE(quick.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(quick.windowStates() & Qt::WindowMinimized);
}

TEST(ShowAppWindow, AWindowThatIsGoneRaises) {
    auto* quick = new QQuickWindow;
    QuickMainWindow window(quick);
    delete quick;
    EXPECT_FALSE(window.isVisible());
    EXPECT_THROW(test::runTask(showAppWindow(window)), AppError);
}

// Under X11 the hidden window carries the taskbar state in its own _NET_WM_STATE.
TEST(ShowAppWindow, SkipTaskbarOfAHiddenX11WindowIsItsOwnWindowState) {
    const auto* x11 = QGuiApplication::platformName() == "xcb"
                          ? qApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    if (!x11 || !x11->connection())
        GTEST_SKIP() << "needs the xcb platform (GP_TEST_USE_X11)";
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply->atom;
        free(reply);
        return value;
    };
    const xcb_atom_t state = atom("_NET_WM_STATE"), skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
    QQuickWindow quick;
    QuickMainWindow window(&quick);
    const auto hasSkip = [&] {
        auto* reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, xcb_window_t(quick.winId()), state, XCB_ATOM_ATOM, 0,
                             64),
            nullptr);
        bool found = false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            found = found || atoms[i] == skip;
        free(reply);
        return found;
    };
    window.setSkipTaskbar(true);
    EXPECT_TRUE(hasSkip());
    window.setSkipTaskbar(false);
    EXPECT_FALSE(hasSkip());
}
