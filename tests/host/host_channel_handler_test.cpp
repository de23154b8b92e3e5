// The host channel's nine methods over a fake platform: replies, argument shapes, exact names,
// the window-list walk, and window-system calls that hang.

#include "host_channel_handler.h"

#include <QTest>

#include <future>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::host;
using engine::MethodResult;

namespace {

// The handler gets this as its own process id. List entries with this pid are its own windows,
// while 1 and 99 in the rows stand for other processes.
constexpr qint64 kOwnPid = 4242;
constexpr qint64 kOwnWindow = 0x600001;

struct FakeWindows : WindowList {
    // nullopt means that the list could not be had, which is a different case from an empty list.
    // The reads counter shows whether a method looked at the list at all.
    std::optional<QList<QVariantMap>> list = QList<QVariantMap>{};
    int reads = 0;
    std::optional<QList<QVariantMap>> onScreenWindows() override {
        ++reads;
        return list;
    }
};
struct FakeCapture : CapturePermission {
    bool allowed = true, granted = true;
    bool preflight() override { return allowed; }
    bool request() override { return granted; }
};
struct FakeDisplay : DisplayWake {
    bool asleep = false, wakes = true;
    int declarations = 0;
    bool isAsleep() override { return asleep; }
    bool declareUserActivity() override {
        ++declarations;
        return wakes;
    }
};
// Records a path only when the copy succeeds, so copied also shows which calls were refused before
// they got here.
struct FakePasteboard : Pasteboard {
    QStringList copied;
    bool readable = true;
    bool copyImageFile(const QString& path) override {
        if (!readable)
            return false;
        copied << path;
        return true;
    }
};
struct FakeLoginItem : LoginItem {
    bool enabled = false;
    int writes = 0;
    bool isEnabled() override { return enabled; }
    void setEnabled(bool e) override {
        ++writes;
        enabled = e;
    }
};
// Reports failure on purpose: openCapturePrefs must still reply true, which shows that the
// opener's result does not reach the caller.
struct FakeOpener : UrlOpener {
    QStringList opened;
    bool open(const QString& url) override {
        opened << url;
        return false; // not looked at
    }
};
struct FakeMainWindow : MainWindowState {
    bool visible = true, minimized = false;
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    qint64 windowNumber() const override { return kOwnWindow; }
};

// An invalid QVariant leaves its key out, so {} builds an entry that lacks the field. Other values
// go in with the type they have: "0" gives a layer that is a string, not a number.
QVariantMap entry(QVariant layer, QVariant number, QVariant pid) {
    QVariantMap e;
    if (layer.isValid())
        e.insert(kWindowLayer, layer);
    if (number.isValid())
        e.insert(kWindowNumber, number);
    if (pid.isValid())
        e.insert(kWindowOwnerPid, pid);
    return e;
}
// Layer 0 marks an ordinary window; the rows use other layers for docks, menus and floating
// windows. The focus key is left out, and focused() adds it.
QVariantMap normal(qint64 number, qint64 pid) {
    return entry(qint64(0), number, pid);
}
QVariantMap focused(QVariantMap e) {
    e.insert(kWindowFocused, true);
    return e;
}

// The fakes are shared with the handler, so a test can change one between two calls and the next
// call sees it. The handler is declared last because its initialiser reads the members above it,
// and members are initialised in the order of their declaration.
struct Rig {
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeLoginItem> login = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<FakeMainWindow> window = std::make_shared<FakeMainWindow>();
    HostChannelHandler handler{HostPlatform{windows, capture, display, pasteboard, login, opener},
                               window, kOwnPid};

    // Calls the handler and checks that it answered exactly once, before returning.
    MethodResult call(const QString& method, const QVariant& arguments = {}) {
        int answers = 0;
        MethodResult result;
        // The reply writes to locals of this function, so it must come before handle returns. The
        // Rig's handler is built without BoundedCalls and answers inside the call; one with
        // BoundedCalls must not be used this way.
        handler.handle(method, arguments, [&](MethodResult r) {
            ++answers;
            result = std::move(r);
        });
        EXPECT_EQ(answers, 1) << method.toStdString();
        return result;
    }
};

// The type is compared on its own because QVariant's == converts between number types: an int 9
// equals a qint64 9. An invalid QVariant as the expected value means success with a null reply. A
// failed ASSERT leaves this helper only, and the calling test goes on.
void expectValue(const MethodResult& r, const QVariant& value) {
    ASSERT_EQ(r.kind, MethodResult::Kind::Success);
    EXPECT_EQ(r.value.typeId(), value.typeId());
    EXPECT_EQ(r.value, value);
}

} // namespace

// The list runs from front to back. Entries with another layer, or with a missing or wrongly typed
// field, are passed over, and the first one left decides by its owner. A focused ordinary window
// outranks that order: with 7 in front and the own window focused behind it the reply is true, and
// with the two swapped it is false.
TEST(HostChannelHandler, WindowOnTopWalk) {
    struct Case {
        const char* label;
        bool visible, minimized;
        std::optional<QList<QVariantMap>> list;
        bool expected;
    };
    // The owner's pid counts, not the window number: the panel 0x600009 is not the main window
    // 0x600001, yet it gives true because it has kOwnPid.
    const Case cases[] = {
        {"own window in front", true, false, QList{normal(kOwnWindow, kOwnPid), normal(7, 99)},
         true},
        {"another app in front", true, false, QList{normal(7, 99), normal(kOwnWindow, kOwnPid)},
         false},
        {"own panel in front", true, false,
         QList{normal(0x600009, kOwnPid), normal(kOwnWindow, kOwnPid)}, true},
        {"dock and menus skipped", true, false,
         QList{entry(qint64(20), qint64(5), qint64(1)), entry(qint64(101), qint64(6), qint64(1)),
               normal(kOwnWindow, kOwnPid)},
         true},
        {"empty, layerless and odd entries skipped", true, false,
         QList{QVariantMap{}, entry({}, qint64(5), qint64(99)), entry("0", qint64(5), qint64(99)),
               entry(qint64(0), "5", qint64(99)), entry(qint64(0), qint64(5), {}),
               normal(kOwnWindow, kOwnPid)},
         true},
        {"hidden window", false, false, QList{normal(kOwnWindow, kOwnPid)}, false},
        {"minimised window", true, true, QList{normal(kOwnWindow, kOwnPid)}, false},
        {"no list", true, false, std::nullopt, false},
        {"no normal window", true, false, QList{entry(qint64(20), qint64(5), qint64(1))}, false},
        {"on top but another app has the focus", true, false,
         QList{normal(kOwnWindow, kOwnPid), focused(normal(7, 99))}, false},
        {"focused under an always-on-top window", true, false,
         QList{normal(7, 99), focused(normal(kOwnWindow, kOwnPid))}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new Rig for each row, so the reads counter checked below starts at 0.
        Rig rig;
        rig.window->visible = c.visible;
        rig.window->minimized = c.minimized;
        rig.windows->list = c.list;
        expectValue(rig.call("isAppWindowOnTop"), c.expected);
        // A hidden or minimised window is decided without the list.
        if (!c.visible || c.minimized) {
            EXPECT_EQ(rig.windows->reads, 0);
        }
    }
}

// Here the owner is not needed and the focus is ignored, unlike in isAppWindowOnTop: the first
// entry of layer 0 gives its number. With window 5 in front of a focused 9 the reply is 5. Without
// such an entry, or without a list, the reply is a success holding null, not an error.
TEST(HostChannelHandler, FrontWindowIdOfAnyApp) {
    struct Case {
        const char* label;
        std::optional<QList<QVariantMap>> list;
        QVariant expected;
    };
    const Case cases[] = {
        {"own window counts", QList{normal(kOwnWindow, kOwnPid)}, qint64(kOwnWindow)},
        {"owner not needed", QList{entry(qint64(0), qint64(812), {})}, qint64(812)},
        {"non-zero layers skipped", QList{entry(qint64(20), qint64(5), qint64(1)), normal(9, 99)},
         qint64(9)},
        {"no normal window", QList{entry(qint64(3), qint64(5), qint64(1))}, QVariant()},
        {"empty list", QList<QVariantMap>{}, QVariant()},
        {"no list", std::nullopt, QVariant()},
        {"the one on top, not the focused one", QList{normal(5, 1), focused(normal(9, 99))},
         qint64(5)},
        {"an always-on-top window floats above the front one",
         QList{entry(qint64(3), qint64(4), qint64(1)), normal(5, 1)}, qint64(5)},
        {"a focused dock is no front window",
         QList{focused(entry(qint64(20), qint64(5), qint64(1))), normal(9, 99)}, qint64(9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        rig.windows->list = c.list;
        expectValue(rig.call("getFrontWindowId"), c.expected);
    }
}

TEST(HostChannelHandler, PermissionPrefsAndWake) {
    Rig rig;
    expectValue(rig.call("isCaptureAllowed"), true);
    rig.capture->allowed = false;
    rig.capture->granted = false;
    expectValue(rig.call("isCaptureAllowed"), false);
    expectValue(rig.call("requestCaptureAccess"), false);

    // True although the fake opener returned false.
    expectValue(rig.call("openCapturePrefs"), true);
    EXPECT_EQ(rig.opener->opened,
              QStringList{"x-apple.systempreferences:com.apple.preference.security?"
                          "Privacy_ScreenCapture"});

    // Awake: false, and no activity declared.
    expectValue(rig.call("wakeScreen"), false);
    EXPECT_EQ(rig.display->declarations, 0);
    // Once the display is asleep, the reply is what declareUserActivity returned. The fake stays
    // asleep after a wake, so the second call declares activity again even though it then fails,
    // which makes the two declarations counted below.
    rig.display->asleep = true;
    expectValue(rig.call("wakeScreen"), true);
    rig.display->wakes = false;
    expectValue(rig.call("wakeScreen"), false);
    EXPECT_EQ(rig.display->declarations, 2);
}

TEST(HostChannelHandler, CopyImageArguments) {
    Rig rig;
    // QVariantMap and QVariantHash are both accepted as arguments.
    expectValue(rig.call("copyImage", QVariantMap{{"imagePath", "/tmp/a.png"}}), true);
    expectValue(rig.call("copyImage", QVariantHash{{"imagePath", "/tmp/b.png"}}), true);
    expectValue(rig.call("copyImage"), false);
    expectValue(rig.call("copyImage", QVariantMap{{"path", "/tmp/c.png"}}), false);
    // A QVariant holding 12 would convert to the string "12", so the false reply shows that the
    // type is checked and not just the conversion.
    expectValue(rig.call("copyImage", QVariantMap{{"imagePath", 12}}), false);
    expectValue(rig.call("copyImage", QVariantList{"/tmp/d.png"}), false);
    expectValue(rig.call("copyImage", "/tmp/e.png"), false);
    // None of the five malformed calls reached the pasteboard.
    EXPECT_EQ(rig.pasteboard->copied, (QStringList{"/tmp/a.png", "/tmp/b.png"}));
    rig.pasteboard->readable = false;
    expectValue(rig.call("copyImage", QVariantMap{{"imagePath", "/tmp/f.png"}}), false);
}

TEST(HostChannelHandler, LaunchAtLogin) {
    Rig rig;
    expectValue(rig.call("launchAtLoginIsEnabled"), false);
    // The reply to the setter is null even when it worked, so the state has to be read back with
    // launchAtLoginIsEnabled.
    expectValue(rig.call("launchAtLoginEnable", QVariantMap{{"enable", true}}), QVariant());
    expectValue(rig.call("launchAtLoginIsEnabled"), true);
    // Malformed: nothing changes, the reply is still null.
    for (const QVariant& bad :
         {QVariant(), QVariant(QVariantMap{}), QVariant(QVariantMap{{"enable", "false"}}),
          QVariant(QVariantMap{{"enable", 0}}), QVariant(false)})
        expectValue(rig.call("launchAtLoginEnable", bad), QVariant());
    // The one write is the valid call above. The values 0 and "false" would both convert to false,
    // so a handler that used toBool would have turned the login item off here.
    EXPECT_EQ(rig.login->writes, 1);
    expectValue(rig.call("launchAtLoginEnable", QVariantMap{{"enable", false}}), QVariant());
    expectValue(rig.call("launchAtLoginIsEnabled"), false);
}

TEST(HostChannelHandler, OtherNamesAreNotImplemented) {
    Rig rig;
    // Names match exactly, including case: the list holds wrong capitals, a near miss, the empty
    // name and an unrelated method.
    for (const char* name : {"isappwindowontop", "GetFrontWindowId", "wakescreen", "copyimage",
                             "launchAtLoginEnabled", "", "getAppGroupDirectory"})
        EXPECT_EQ(rig.call(name).kind, MethodResult::Kind::NotImplemented) << name;
    EXPECT_EQ(rig.windows->reads, 0);
    EXPECT_EQ(rig.login->writes, 0);
}

namespace {

// A window list and a display that answer only once the test lets them.
struct HangingWindowSystem : WindowList, DisplayWake {
    // A shared future can be waited on by several calls and threads at once. A single set_value
    // lets them all go, and calls made after it pass without waiting. The future is taken from the
    // promise, so the promise must be declared first.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::optional<QList<QVariantMap>> onScreenWindows() override {
        released.wait();
        return QList{normal(812, 99)};
    }
    bool isAsleep() override {
        released.wait();
        // Asleep, so that wakeScreen goes on to declareUserActivity and replies with its true.
        return true;
    }
    bool declareUserActivity() override { return true; }
};

} // namespace

// The first handler has a bound of 200 ms and a window system that hangs, so its calls end in a
// timeout error. The second has a bound of 60 s and a window system that has been released, so its
// calls end in real results.
TEST(HostChannelHandler, WindowSystemCallsThatHangAreAnsweredAtTheirBound) {
    auto hanging = std::make_shared<HangingWindowSystem>();
    // One object serves as both window list and display. The last three parts stay null because no
    // method called here needs the pasteboard, the login item or the opener.
    HostPlatform platform{hanging, std::make_shared<FakeCapture>(), hanging, {}, {}, {}};
    const auto window = std::make_shared<FakeMainWindow>();
    const auto ask = [](HostChannelHandler& handler, const char* method,
                        std::vector<MethodResult>& answers) {
        // The reply keeps a reference to the vector, so the vector must outlive every answer that
        // may still come.
        handler.handle(method, {}, [&answers](MethodResult r) { answers.push_back(std::move(r)); });
    };

    // Declared outside the block so that it outlives the bounded handler: an answer that came
    // after the handler is gone would still be counted at the end.
    std::vector<MethodResult> late;
    {
        HostChannelHandler bounded(platform, window, kOwnPid,
                                   std::make_shared<BoundedCalls>(std::chrono::milliseconds(200)));
        for (const char* method : {"getFrontWindowId", "wakeScreen", "isAppWindowOnTop"})
            ask(bounded, method, late);
        // The caller's thread is free meanwhile: other methods answer at once.
        std::vector<MethodResult> atOnce;
        ask(bounded, "isCaptureAllowed", atOnce);
        ASSERT_EQ(atOnce.size(), 1u);
        expectValue(atOnce[0], true);
        EXPECT_TRUE(late.empty());
        // qWaitFor keeps processing events while it waits. Its 20 s are only a generous limit over
        // the 200 ms bound.
        ASSERT_TRUE(QTest::qWaitFor([&] { return late.size() == 3; }, 20000));
        for (const MethodResult& r : late) {
            EXPECT_EQ(r.kind, MethodResult::Kind::Error);
            EXPECT_EQ(r.errorCode, engine::kTimedOut);
        }
        // Going away with its thread still stuck does not wait for that thread.
    }
    // Nothing else releases the hanging calls, and this runs after the block. A destructor that
    // joined its stuck thread would therefore block at the end of the block for good.
    hanging->release.set_value();

    // Work that finishes within the bound answers with its result, later.
    HostChannelHandler handler(platform, window, kOwnPid,
                               std::make_shared<BoundedCalls>(std::chrono::seconds(60)));
    std::vector<MethodResult> answers;
    ask(handler, "getFrontWindowId", answers);
    ask(handler, "wakeScreen", answers);
    // The window system no longer hangs, yet nothing has been answered inside handle itself.
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 20000));
    // The answers come in the order of the questions: the window number first, then the wake.
    expectValue(answers[0], qint64(812));
    expectValue(answers[1], true);
    // Each call is answered once: nothing comes after the answer.
    QTest::qWait(0);
    // The first handler's three calls were released too, but their results must not follow the
    // timeout errors already given.
    EXPECT_EQ(late.size(), 3u);
}
