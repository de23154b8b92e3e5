// The X11 facilities of the host against X servers of the test's own: the window list with
// and without a window manager, and waking a display whose screen saver is on.

#include "host_channel_handler.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_display_wake.h"
#include "platform/linux/x11_window_list.h"
#include "support/x_server.h"
#include "support/x_test_window.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::host;

namespace {

// One entry of onScreenWindows() reduced to plain numbers. The tests compare these by position, so
// the order of the vector has to stay the order of the list, with the frontmost window at index 0.
struct Seen {
    qint64 number;
    qint64 layer;
    qint64 pid; // -1 when absent
};

// A list that could not be read and a list with no windows both come back as an empty vector. A
// test that has to tell them apart calls onScreenWindows() itself and looks for nullopt.
std::vector<Seen> read(WindowList& list) {
    std::vector<Seen> seen;
    const auto entries = list.onScreenWindows();
    if (!entries)
        return seen;
    for (const auto& e : *entries)
        seen.push_back({e.value(kWindowNumber).toLongLong(), e.value(kWindowLayer).toLongLong(),
                        e.contains(kWindowOwnerPid) ? e.value(kWindowOwnerPid).toLongLong() : -1});
    return seen;
}

// Gives -1 for a window that is not listed. Callers rule that out before they subscript with the
// result or compare two positions, because -1 would also count as "in front of" every real index.
int indexOf(const std::vector<Seen>& seen, uint32_t id) {
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].number == id)
            return int(i);
    return -1;
}

// The handler's view of the main window, held constant as visible and not minimised, so that its
// answers vary only with the window list and with the number a test puts here.
struct FixedWindow : MainWindowState {
    qint64 number = 0;
    bool isVisible() const override { return true; }
    bool isMinimized() const override { return false; }
    qint64 windowNumber() const override { return number; }
};

test::XTestWindowOptions typed(const char* type, long pid) {
    test::XTestWindowOptions o;
    o.windowType = type;
    o.pid = pid;
    return o;
}

} // namespace

TEST(X11WindowList, StackingOfAManagedScreen) {
    // Declared before the windows and connections that use it, so it is destroyed after them and
    // they can still reach the server while they close.
    test::XServer server({"800x600x24"});
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.startWindowManager());
    const QImage pattern = test::XTestWindow::gradient(80, 60);
    // The handler further down is given the same pid, 111, which ties this window to it. The other
    // three windows carry different pids.
    test::XTestWindow ours(server.display(), {50, 50}, pattern,
                           typed("_NET_WM_WINDOW_TYPE_NORMAL", 111));
    test::XTestWindow other(server.display(), {300, 50}, pattern, typed("", 222));
    test::XTestWindow dock(server.display(), {0, 560}, test::XTestWindow::gradient(800, 40),
                           typed("_NET_WM_WINDOW_TYPE_DOCK", 333));
    test::XTestWindow desktop(server.display(), {0, 0}, test::XTestWindow::gradient(800, 600),
                              typed("_NET_WM_WINDOW_TYPE_DESKTOP", 444));
    for (auto* w : {&desktop, &ours, &other, &dock})
        ASSERT_TRUE(w->show());
    const QString oursId = QString::number(ours.id()), otherId = QString::number(other.id());
    // With --sync xdotool waits for the activation, which does not yet prove that the new stacking
    // order can be read. That is why the list is polled below.
    ASSERT_EQ(server.run("xdotool", {"windowactivate", "--sync", otherId}), 0);

    X11WindowList list(std::make_shared<X11Connection>(server.display().toLatin1()));
    // The window manager restacks on its own time after xdotool's request; wait for it.
    auto seen = read(list);
    (void)QTest::qWaitFor(
        [&] {
            // Writes to the outer variable, so the assertions after the wait judge the last
            // reading that was taken.
            seen = read(list);
            const auto o = indexOf(seen, other.id()), u = indexOf(seen, ours.id());
            // Both positions must be found first. A missing window has position -1, and -1 < 0
            // would end the wait too early.
            return o >= 0 && u >= 0 && o < u;
        },
        5000);
    // The result of the wait is dropped on purpose: after a timeout these checks say which window
    // is missing or misplaced. They are ASSERTs because the positions serve as subscripts below.
    ASSERT_GE(indexOf(seen, other.id()), 0);
    ASSERT_GE(indexOf(seen, ours.id()), 0);
    EXPECT_LT(indexOf(seen, other.id()), indexOf(seen, ours.id())); // front to back
    EXPECT_EQ(indexOf(seen, desktop.id()), -1);                     // desktop elements left out
    ASSERT_GE(indexOf(seen, dock.id()), 0);
    EXPECT_NE(seen[indexOf(seen, dock.id())].layer, 0);
    EXPECT_EQ(seen[indexOf(seen, other.id())].layer, 0);
    EXPECT_EQ(seen[indexOf(seen, other.id())].pid, 222);

    // The handler over the real list: another app in front, then ours once it is minimised.
    auto window = std::make_shared<FixedWindow>();
    window->number = ours.id();
    HostPlatform platform;
    // A second list on a connection of its own, so the handler's readings do not depend on the one
    // this test polls.
    platform.windows = std::make_shared<X11WindowList>(
        std::make_shared<X11Connection>(server.display().toLatin1()));
    HostChannelHandler handler(platform, window, 111);
    // The callback stores the result in a local variable, so this works only for methods that
    // answer before handle() returns. Without an answer the value stays an invalid QVariant and
    // matches no expectation.
    const auto ask = [&](const char* method) {
        QVariant value;
        handler.handle(method, {}, [&](engine::MethodResult r) { value = r.value; });
        return value;
    };
    EXPECT_EQ(ask("isAppWindowOnTop"), false);
    EXPECT_EQ(ask("getFrontWindowId"), QVariant::fromValue<qint64>(other.id()));

    ASSERT_EQ(server.run("xdotool", {"windowminimize", "--sync", otherId}), 0);
    (void)QTest::qWaitFor(
        [&] {
            seen = read(list);
            // The opposite condition to the first wait: here -1 is the wanted result, since a
            // minimised window leaves the list.
            return indexOf(seen, other.id()) == -1;
        },
        5000);
    EXPECT_EQ(indexOf(seen, other.id()), -1); // minimised: not on screen
    // The same handler gives a different answer, so it must look at the list again for each
    // question. The dock is still shown, and it is not taken for the front window.
    EXPECT_EQ(ask("isAppWindowOnTop"), true);
    EXPECT_EQ(ask("getFrontWindowId"), QVariant::fromValue<qint64>(ours.id()));
}

TEST(X11WindowList, TheFocusedWindowIsInFrontOfAnAlwaysOnTopOne) {
    test::XServer server({"800x600x24"});
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.startWindowManager());
    const QImage pattern = test::XTestWindow::gradient(80, 60);
    test::XTestWindowOptions above = typed("_NET_WM_WINDOW_TYPE_NORMAL", 333);
    // Asks the window manager to keep this window above normal ones, even when another window is
    // activated.
    above.state = "_NET_WM_STATE_ABOVE";
    test::XTestWindow pinned(server.display(), {50, 50}, pattern, above);
    test::XTestWindow focused(server.display(), {300, 50}, pattern,
                              typed("_NET_WM_WINDOW_TYPE_NORMAL", 222));
    ASSERT_TRUE(focused.show());
    ASSERT_TRUE(pinned.show());
    const QString focusedId = QString::number(focused.id());
    ASSERT_EQ(server.run("xdotool", {"windowactivate", "--sync", focusedId}), 0);

    X11WindowList list(std::make_shared<X11Connection>(server.display().toLatin1()));
    // A failed reading and a window not listed yet both count as "not focused yet", so the wait
    // simply tries again.
    const auto focusShown = [&] {
        const auto entries = list.onScreenWindows();
        if (!entries)
            return false;
        for (const auto& e : *entries)
            if (e.value(kWindowNumber).toLongLong() == focused.id())
                return e.value(kWindowFocused).toBool();
        return false;
    };
    // The window manager takes the activation on its own time; wait for it.
    ASSERT_TRUE(QTest::qWaitFor(focusShown, 5000));
    const auto seen = read(list);
    // The pinned window stays above in the stacking order, on a layer above the normal one.
    ASSERT_GE(indexOf(seen, pinned.id()), 0);
    EXPECT_LT(indexOf(seen, pinned.id()), indexOf(seen, focused.id()));
    EXPECT_GT(seen[indexOf(seen, pinned.id())].layer, 0);
    // Needs no check of the position, because the wait above succeeded only after finding this
    // window in the list.
    EXPECT_EQ(seen[indexOf(seen, focused.id())].layer, 0);

    HostPlatform platform;
    platform.windows = std::make_shared<X11WindowList>(
        std::make_shared<X11Connection>(server.display().toLatin1()));
    auto window = std::make_shared<FixedWindow>();
    // The pinned window plays the app's own window, with pid 333. It is first in the list, yet the
    // answers below name the focused window, because the pinned one sits on a higher layer.
    window->number = pinned.id();
    HostChannelHandler handler(platform, window, 333);
    const auto ask = [&](const char* method) {
        QVariant value;
        handler.handle(method, {}, [&](engine::MethodResult r) { value = r.value; });
        return value;
    };
    EXPECT_EQ(ask("getFrontWindowId"), QVariant::fromValue<qint64>(focused.id()));
    EXPECT_EQ(ask("isAppWindowOnTop"), false);
}

// A window that never takes the focus (a clock, a player) on top of the focused one is the
// front window of a capture.
TEST(X11WindowList, TheFrontWindowIsTheTopOneNotTheFocusedOne) {
    test::XServer server({"800x600x24"});
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.startWindowManager());
    const QImage pattern = test::XTestWindow::gradient(80, 60);
    test::XTestWindow focused(server.display(), {50, 50}, pattern,
                              typed("_NET_WM_WINDOW_TYPE_NORMAL", 222));
    // Overlaps the focused window: at 80x60 that one spans x 50 to 130 and y 50 to 110, and this
    // one starts at (90, 70), which leaves 40x40 pixels in common.
    test::XTestWindow top(server.display(), {90, 70}, pattern,
                          typed("_NET_WM_WINDOW_TYPE_NORMAL", 333));
    ASSERT_TRUE(focused.show());
    ASSERT_TRUE(top.show());
    ASSERT_EQ(server.run("xdotool", {"windowactivate", "--sync", QString::number(focused.id())}),
              0);
    // Raising changes the stacking order without asking for the focus, which is how the two come
    // apart. There is no --sync here, so the wait below has to cover it.
    ASSERT_EQ(server.run("xdotool", {"windowraise", QString::number(top.id())}), 0);

    X11WindowList list(std::make_shared<X11Connection>(server.display().toLatin1()));
    const auto focusUnderTheOther = [&] {
        const auto entries = list.onScreenWindows();
        if (!entries)
            return false;
        int topAt = -1, focusedAt = -1;
        bool hasFocus = false;
        for (int i = 0; i < entries->size(); ++i) {
            const auto& e = (*entries)[i];
            if (e.value(kWindowNumber).toLongLong() == top.id())
                topAt = i;
            if (e.value(kWindowNumber).toLongLong() == focused.id()) {
                focusedAt = i;
                hasFocus = e.value(kWindowFocused).toBool();
            }
        }
        // Focus and order must hold within one reading. The focused window needs no test of its
        // own for -1, since a position greater than topAt, itself at least 0, is a found one.
        return hasFocus && topAt >= 0 && focusedAt > topAt;
    };
    // The window manager takes the activation and the raise on its own time; wait for both.
    ASSERT_TRUE(QTest::qWaitFor(focusUnderTheOther, 5000));

    HostPlatform platform;
    platform.windows = std::make_shared<X11WindowList>(
        std::make_shared<X11Connection>(server.display().toLatin1()));
    auto window = std::make_shared<FixedWindow>();
    window->number = focused.id();
    // Here the app's own window has the focus. Neither window asked to stay above, so unlike in
    // the test before, the stacking order decides and the focus does not.
    HostChannelHandler handler(platform, window, 222);
    QVariant front;
    handler.handle("getFrontWindowId", {}, [&](engine::MethodResult r) { front = r.value; });
    EXPECT_EQ(front, QVariant::fromValue<qint64>(top.id()));
}

TEST(X11WindowList, WithoutAWindowManagerTheTreeIsRead) {
    test::XServer server;
    ASSERT_TRUE(server.isRunning());
    const QImage pattern = test::XTestWindow::gradient(40, 30);
    test::XTestWindow first(server.display(), {10, 10}, pattern, typed("", 7));
    test::XTestWindow second(server.display(), {30, 30}, pattern);
    test::XTestWindowOptions popUp;
    // Override-redirect windows, such as menus, bypass any window manager. The list is expected to
    // mark this one with a layer other than 0.
    popUp.overrideRedirect = true;
    test::XTestWindow menu(server.display(), {60, 60}, pattern, popUp);
    test::XTestWindow unmapped(server.display(), {90, 90}, pattern);
    for (auto* w : {&first, &second, &menu})
        ASSERT_TRUE(w->show());

    X11WindowList list(std::make_shared<X11Connection>(server.display().toLatin1()));
    const auto seen = read(list);
    // Four windows exist but only three were shown, so the unmapped one must be absent. The order
    // is the reverse of showing: menu, second, first.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].number, menu.id());
    EXPECT_NE(seen[0].layer, 0);
    EXPECT_EQ(seen[1].number, second.id());
    // The second window was created with default options, without a pid, and read() turns the
    // absent key into -1.
    EXPECT_EQ(seen[1].pid, -1);
    EXPECT_EQ(seen[2].number, first.id());
    EXPECT_EQ(seen[2].pid, 7);

    // No server is expected on this display. The result has to be nullopt, which keeps "could not
    // ask" apart from "no windows".
    X11WindowList nowhere(std::make_shared<X11Connection>(":4998"));
    EXPECT_EQ(nowhere.onScreenWindows(), std::nullopt);
}

TEST(X11DisplayWake, ScreenSaverActivatedThenWoken) {
    test::XServer server;
    ASSERT_TRUE(server.isRunning());
    X11DisplayWake wake(std::make_shared<X11Connection>(server.display().toLatin1()));
    // Taken before the screen saver is switched on, so that the change seen afterwards comes from
    // xset and not from the server's initial state.
    EXPECT_FALSE(wake.isAsleep());
    ASSERT_EQ(server.run("xset", {"s", "activate"}), 0);
    EXPECT_TRUE(wake.isAsleep());
    EXPECT_TRUE(wake.declareUserActivity());
    EXPECT_FALSE(wake.isAsleep());

    X11DisplayWake nowhere(std::make_shared<X11Connection>(":4998"));
    // Without a server the display counts as not asleep, and the attempt to wake it reports
    // failure.
    EXPECT_FALSE(nowhere.isAsleep());
    EXPECT_FALSE(nowhere.declareUserActivity());
}
