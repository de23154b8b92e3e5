// The main window's taskbar state through the window manager's protocol.

#include "platform/linux/x11_taskbar.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <cstring>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace gp;

// Under X11 the hidden window carries the taskbar state in its own _NET_WM_STATE.
TEST(X11Taskbar, SkipTaskbarOfAHiddenWindowIsItsOwnWindowState) {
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
    host::X11Taskbar taskbar;
    const auto hasSkip = [&] {
        auto* reply =
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, xcb_window_t(quick.winId()),
                                                    state, XCB_ATOM_ATOM, 0, 64),
                                   nullptr);
        bool found = false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            found = found || atoms[i] == skip;
        free(reply);
        return found;
    };
    taskbar.setSkipTaskbar(quick, true);
    EXPECT_TRUE(hasSkip());
    taskbar.setSkipTaskbar(quick, false);
    EXPECT_FALSE(hasSkip());

    // A window hidden just now that its manager has not withdrawn yet: the manager removes the
    // window's state when it withdraws it (played here by the test), and the state comes back.
    const xcb_atom_t wmState = atom("WM_STATE");
    const uint32_t normal[2] = {1, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(quick.winId()), wmState,
                        wmState, 32, 2, normal);
    taskbar.setSkipTaskbar(quick, true);
    EXPECT_TRUE(hasSkip());
    xcb_delete_property(connection, xcb_window_t(quick.winId()), state);
    xcb_delete_property(connection, xcb_window_t(quick.winId()), wmState);
    xcb_flush(connection);
    EXPECT_TRUE(QTest::qWaitFor(hasSkip, 5000));
}
