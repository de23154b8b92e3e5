// Where the main window opens (saved bounds, legacy keys, displays), how its place is saved
// while it moves, and what its close button does, over a window in memory on a fake timeline.

#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/utils/platform.h"
#include "foundation/window/window_bounds.h"
#include "screens/root/first_frame.h"
#include "screens/root/window_start.h"
#include "screens/root/window_watcher.h"
#include "support/fake_main_window.h"
#include "support/fake_timeline.h"
#include "support/gate.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// The test compares this text character for character, so the key order and the trailing ".0" are
// part of the stored format.
const char* kStoredText = R"({"x":100.0,"y":80.0,"width":1000.0,"height":700.0})";

// A preferences store in a home of the test's own, filled with `values`.
class Preferences {
public:
    explicit Preferences(const QJsonObject& values = {}) {
        auto store = PreferencesStore::open(home.configDir() + "/glanceport/preferences.json");
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it->isString())
                test::runTask(store->setString(it.key(), it->toString()));
            else
                test::runTask(store->setDouble(it.key(), it->toDouble()));
        }
        service = std::make_shared<PersistenceService>(
            store, makeKeyFileStore(home.configDir() + "/glanceport/key"),
            home.dataDir() + "/glanceport", false, std::nullopt, localeSettings());
    }
    std::optional<QString> stored() const { return service->getWindowDimensions(); }

    // Declared before the service, so the home is made first and destroyed last.
    test::TemporaryHome home;
    std::shared_ptr<PersistenceService> service;
};

// Counts the writes; a write can be held at a gate or made to fail.
class CountingStore : public WindowDimensionsStore {
public:
    using WindowDimensionsStore::WindowDimensionsStore;
    // Both parameters are taken by value: they are copied into the coroutine's frame and stay
    // valid while the write is held at the gate. The count goes up before the gate and the
    // failure, so held and failed writes count too.
    QCoro::Task<> write(QPointF position, QSizeF size) override {
        ++writes;
        if (gate)
            co_await *gate;
        if (fail)
            throw AppError("disk full");
        co_await WindowDimensionsStore::write(position, size);
    }
    int writes = 0;
    // Not owned. A gate set here must live until each write waiting at it has gone on.
    test::Gate* gate = nullptr;
    bool fail = false;
};

// A display whose free area is its whole area, as with no panel or taskbar.
WindowDisplay display(double x, double y, double w, double h) {
    return {QRectF(x, y, w, h), QRectF(x, y, w, h)};
}

// Several passes, because one handled event can resume a coroutine that posts the next. The fake
// timeline does not move here, so a pending timer stays pending.
void settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// The WARNING messages logged while it lives.
class LogCapture {
public:
    // The sink holds `this`, and the destructor puts the previous sink back, so nested captures
    // must end in reverse order. `messages` is declared before m_previous and therefore exists by
    // the time the sink is installed.
    LogCapture()
        : m_previous(logging::setRecordSink([this](const LogRecord& r) {
              if (r.level.value >= LogLevel::warning().value)
                  messages << r.loggerName + ": " + r.message;
          })) {}
    ~LogCapture() { logging::setRecordSink(m_previous); }
    QStringList messages;

private:
    logging::RecordSink m_previous;
};

} // namespace

TEST(WindowBounds, OpensAtTheSavedPlaceOnlyWhenItLiesOnADisplay) {
    // The second rectangle is the free area: 1080 - 1040 leaves 40 pixels taken at the bottom.
    const QList<WindowDisplay> single{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)}};
    const QList<WindowDisplay> sideBySide{display(0, 0, 1920, 1080), display(1920, 0, 1920, 1080)};
    // The second display is 1080 wide and 1920 tall, so nothing lies below y = 1080 left of x =
    // 1920. The point (100, 1500) is inside the bounding box of both displays, yet on neither.
    const QList<WindowDisplay> lShaped{display(0, 0, 1920, 1080), display(1920, 0, 1080, 1920)};
    const auto text = [](double x, double y, double w, double h) {
        return QJsonObject{
            {"window_dimensions", windowDimensionsText(QPointF(x, y), QSizeF(w, h))}};
    };
    const QJsonObject legacy{{"window_pos_x", 50.0},
                             {"window_pos_y", 60.0},
                             {"window_width", 900.0},
                             {"window_height", 600.0}};
    struct Row {
        const char* name;
        QList<WindowDisplay> displays;
        QJsonObject stored;
        QSizeF size;
        std::optional<QPointF> position; // none: centred
    };
    // With nothing usable stored, 820 x 680 is expected, cut to the free area but not below the
    // 400 x 500 minimum: for 700 x 450 free, the width becomes 700 and the height 450 is raised to
    // 500. A saved place at x = -500 is refused although the window would still show from 0 to
    // 500, and x = 1920 is refused because a 1920 wide display ends at 1919.
    const QList<Row> rows = {
        {"empty store, 1280 x 720 free",
         {{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 720)}},
         {},
         {820, 680},
         {}},
        {"empty store, 700 x 450 free", {display(0, 0, 700, 450)}, {}, {700, 500}, {}},
        {"no free area known: the full size",
         {{QRectF(0, 0, 700, 600), QRectF()}},
         {},
         {700, 600},
         {}},
        {"saved on one display", single, text(100, 80, 1000, 700), {1000, 700}, QPointF(100, 80)},
        {"left of the primary", single, text(-500, 80, 1000, 700), {820, 680}, {}},
        {"legacy size without a place",
         single,
         {{"window_width", 900.0}, {"window_height", 600.0}},
         {820, 680},
         {}},
        {"all four legacy keys", single, legacy, {900, 600}, QPointF(50, 60)},
        {"on the right of two displays",
         sideBySide,
         text(2000, 100, 1000, 700),
         {1000, 700},
         QPointF(2000, 100)},
        {"below two equal displays", sideBySide, text(2000, 1500, 1000, 700), {820, 680}, {}},
        {"in the gap of an L", lShaped, text(100, 1500, 1000, 700), {820, 680}, {}},
        {"on the tall arm of an L",
         lShaped,
         text(2000, 1500, 1000, 700),
         {1000, 700},
         QPointF(2000, 1500)},
        {"right edge is off", single, text(1920, 80, 1000, 700), {820, 680}, {}},
        {"unreadable text: the legacy keys",
         single,
         [&] {
             // The new key is present but its width is a string, so the whole text must be dropped
             // and not just the width. The legacy values differ from the defaults, which shows
             // where the result came from.
             QJsonObject o = legacy;
             o["window_dimensions"] = R"({"x":100,"y":80,"width":"wide","height":700})";
             return o;
         }(),
         {900, 600},
         QPointF(50, 60)},
        {"not JSON", single, {{"window_dimensions", "{\"x\":"}}, {820, 680}, {}},
        {"huge numbers are unreadable",
         single,
         {{"window_dimensions", R"({"x":1e300,"y":80,"width":1000,"height":700})"}},
         {820, 680},
         {}},
        {"beyond 32767 is unreadable",
         single,
         {{"window_dimensions", R"({"x":100,"y":80,"width":40000.0,"height":700})"}},
         {820, 680},
         {}},
        {"huge legacy values count as absent",
         single,
         {{"window_pos_x", 1e20}, {"window_pos_y", 10.0}},
         {820, 680},
         {}},
        {"fractions are kept",
         single,
         text(100.5, 80.25, 1000.5, 700.75),
         {1000.5, 700.75},
         QPointF(100.5, 80.25)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A store and a window of its own for each row, so nothing saved or set by one row reaches
        // the next.
        Preferences prefs(row.stored);
        test::FakeMainWindow window;
        window.screens = row.displays;
        setupWindowBounds(window, WindowDimensionsStore(prefs.service));
        EXPECT_EQ(window.minimum, QSizeF(400, 500));
        EXPECT_EQ(window.extent, row.size);
        // A window is either centred or placed, so a row without a position expects centring and
        // leaves `place` unchecked.
        EXPECT_EQ(window.centred, !row.position);
        if (row.position) {
            EXPECT_EQ(window.place, *row.position);
        }
        // The size is set before the window is centred on it.
        EXPECT_EQ(window.calls.indexOf("size"), 1);
    }
}

TEST(WindowBounds, TheStoredTextReadsBack) {
    EXPECT_EQ(windowDimensionsText(QPointF(100, 80), QSizeF(1000, 700)), kStoredText);
    const auto read = parseWindowDimensions(kStoredText);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->position, QPointF(100, 80));
    EXPECT_EQ(read->size, QSizeF(1000, 700));
    // The first four lack a usable object or one of the four numbers. The last is complete and is
    // refused for its x of -32768 alone.
    for (const char* bad : {"[]", "{}", R"({"x":1,"y":2,"width":3})", "null",
                            R"({"x":-32768,"y":0,"width":800,"height":600})"})
        EXPECT_FALSE(parseWindowDimensions(bad)) << bad;
}

namespace {

// Builds a watcher over a fake window, a counting store and a shell whose callbacks append to
// `calls`. The callbacks read the fixture's flags when they run, so a test can flip a flag after
// SetUp().
class Watcher : public ::testing::Test {
protected:
    void SetUp() override {
        // The call is recorded before the throw, so a failed hide still shows up in `calls`.
        shell.hide = [this] {
            calls << "hide";
            if (failHide)
                throw AppError("no window manager");
        };
        shell.setPreventClose = [this](bool on) { calls << (on ? "preventClose" : "allowClose"); };
        shell.exitApp = [this](bool alreadyHidden) { return exit(alreadyHidden); };
        shell.closeToTray = [this] { return closeToTray; };
        shell.trayAvailable = [this] { return trayAvailable; };
        make();
    }
    // Clears the platform override even when a test stopped early, so it cannot leak into the
    // tests that follow.
    void TearDown() override { setPlatformForTesting(std::nullopt); }

    // The old watcher is reset first, because make_unique would otherwise build the new one while
    // the old one still listened to the same window. A callback replaced in `shell` is handed over
    // by calling this again.
    void make() {
        watcher.reset();
        watcher =
            std::make_unique<MainWindowWatcher>(window, store, shell, timeline.timerFactory());
        watcher->start(frame);
    }

    // A QCoro task starts running when it is called, so the call is recorded at once, even if the
    // gate then holds it. The throw reaches whoever awaits the task.
    QCoro::Task<> exit(bool alreadyHidden) {
        calls << (alreadyHidden ? "exit(hidden)" : "exit(shown)");
        if (exitGate)
            co_await *exitGate;
        if (failExit)
            throw AppError("no event loop");
    }

    // The window's close button, and the close path run as far as it goes.
    void closeButton() {
        window->send(WindowEvent::close);
        settle();
    }
    QStringList callsWith(const QStringList& windowCalls) const { return calls + windowCalls; }

    // The order of these members matters: the store's initialiser reads prefs.service, and the
    // watcher comes after the window, store, timeline and frame it uses, so it is destroyed before
    // them.
    Preferences prefs;
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>(prefs.service);
    std::shared_ptr<test::FakeMainWindow> window = std::make_shared<test::FakeMainWindow>();
    test::FakeTimeline timeline;
    FirstFrame frame;
    MainWindowWatcher::Shell shell;
    std::unique_ptr<MainWindowWatcher> watcher;
    QStringList calls;
    bool failHide = false, failExit = false, closeToTray = true, trayAvailable = true;
    test::Gate* exitGate = nullptr;
};

} // namespace

TEST_F(Watcher, ManyMovesWriteOnce300MsAfterTheLast) {
    // Twenty moves 50 ms apart last a full second, far beyond 300 ms, but each one restarts the
    // wait. Without the restart, writes would already have happened inside this loop.
    for (int i = 0; i < 20; ++i) {
        window->moveTo(QPointF(100 - 20 + i, 80));
        timeline.advance(50ms);
    }
    window->resizeTo(QSizeF(1000, 700));
    window->moveTo(QPointF(100, 80));
    timeline.advance(299ms);
    settle();
    EXPECT_EQ(store->writes, 0);
    timeline.advance(1ms);
    settle();
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(prefs.stored(), kStoredText);
    // A further second shows that the write did not arm another timer.
    timeline.advance(1s);
    settle();
    EXPECT_EQ(store->writes, 1);
}

TEST_F(Watcher, APlaceOffEveryDisplayWritesNothingAndAFailedWriteIsLogged) {
    window->moveTo(QPointF(-500, 80));
    timeline.advance(300ms);
    settle();
    EXPECT_EQ(store->writes, 0);

    LogCapture log;
    // The store throws before it reaches the real write, so the attempt is counted while the
    // preferences stay empty.
    store->fail = true;
    window->moveTo(QPointF(10, 10));
    timeline.advance(300ms);
    settle();
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(log.messages, QStringList{"WindowWatcher: Failed to persist window dimensions"});
    EXPECT_FALSE(prefs.stored());
}

TEST_F(Watcher, PreventsClosingAfterTheFirstFrame) {
    // SetUp() has already started the watcher, so this shows that starting alone does not block
    // closing; the completed frame does.
    EXPECT_TRUE(calls.isEmpty());
    frame.rootViewCompleted();
    test::runTask(frame.wait());
    EXPECT_EQ(calls, QStringList{"preventClose"});

    LogCapture log;
    // The replacement must be in place before make(). The frame is already complete, so the new
    // watcher reaches this callback without a second rootViewCompleted().
    shell.setPreventClose = [](bool) { throw AppError("gone"); };
    make();
    test::runTask(frame.wait());
    settle();
    EXPECT_EQ(log.messages, QStringList{"WindowWatcher: Failed to set prevent close"});
}

TEST_F(Watcher, TheCloseButtonHidesToTheTrayOrExits) {
    // Shell and window calls are kept in two lists, so the order between them is not checked.
    struct Row {
        const char* name;
        bool closeToTray, trayAvailable, failHide, failExit;
        QStringList shellCalls;
        QStringList windowCalls;
        QStringList warnings;
        bool closingAfter;
    };
    // The window stays in the tray only when close-to-tray is on and a tray is available;
    // otherwise the app exits. A failed hide turns into minimising in the first case and into
    // exit(shown) in the second. The closing state remains set only when the exit succeeds, so
    // that after the other outcomes the button works again.
    const QList<Row> rows = {
        {"to the tray", true, true, false, false, {"hide"}, {"skipTaskbar"}, {}, false},
        {"exit", false, true, false, false, {"hide", "exit(hidden)"}, {}, {}, true},
        {"hide fails: minimised",
         true,
         true,
         true,
         false,
         {"hide"},
         {"minimize"},
         {"WindowWatcher: Failed to hide window while closing"},
         false},
        // Nothing to come back from: the close exits, as with close-to-tray off.
        {"no tray host: exit", true, false, false, false, {"hide", "exit(hidden)"}, {}, {}, true},
        {"no tray host, close-to-tray off: exit",
         false,
         false,
         false,
         false,
         {"hide", "exit(hidden)"},
         {},
         {},
         true},
        {"hide fails, then exit",
         false,
         true,
         true,
         false,
         {"hide", "exit(shown)"},
         {},
         {"WindowWatcher: Failed to hide window while closing"},
         true},
        {"exit fails: closing cleared",
         false,
         true,
         false,
         true,
         {"hide", "exit(hidden)"},
         {},
         {"WindowWatcher: Failed to close window"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        closeToTray = row.closeToTray;
        trayAvailable = row.trayAvailable;
        failHide = row.failHide;
        failExit = row.failExit;
        calls.clear();
        window->calls.clear();
        const int writesBefore = store->writes;
        LogCapture log;
        // Plain assignments send no move or resize event, so the one write counted below comes
        // from the close itself.
        window->place = QPointF(100, 80);
        window->extent = QSizeF(1000, 700);
        // A new watcher per row starts without the closing state of the row before. The frame is
        // not completed in this test, so "preventClose" does not appear among the calls.
        make();
        closeButton();
        EXPECT_EQ(calls, row.shellCalls);
        EXPECT_EQ(window->calls, row.windowCalls);
        EXPECT_EQ(log.messages, row.warnings);
        EXPECT_EQ(watcher->isClosing(), row.closingAfter);
        EXPECT_EQ(store->writes, writesBefore + 1);
        EXPECT_EQ(prefs.stored(), kStoredText);
    }
}

TEST_F(Watcher, OneCloseAtATimeAndNoSavesWhileClosing) {
    closeToTray = false;
    test::Gate exiting;
    exitGate = &exiting;
    closeButton();
    EXPECT_EQ(calls, (QStringList{"hide", "exit(hidden)"}));
    // Taken after the first close, so it already includes that close's own save.
    const int writes = store->writes;

    // The exit is still held at the gate, so a second press, a direct call and a move followed by
    // more than 300 ms must all change nothing.
    closeButton();
    watcher->handleWindowClose();
    window->moveTo(QPointF(300, 300));
    timeline.advance(1s);
    settle();
    EXPECT_EQ(calls, (QStringList{"hide", "exit(hidden)"}));
    EXPECT_EQ(store->writes, writes);
    // Lets the held exit finish while the gate, a local of this test, still exists.
    exiting.open();
    settle();
}

TEST_F(Watcher, AHangingSaveHoldsTheCloseAt250Ms) {
    closeToTray = false;
    test::Gate saving;
    store->gate = &saving;
    LogCapture log;
    closeButton();
    // The window is hidden before the save is waited for, so a slow disk does not keep it on the
    // screen.
    EXPECT_EQ(calls, QStringList{"hide"});
    // One millisecond short of the limit the exit still waits; the next one releases it, with a
    // warning, although the save has not finished.
    timeline.advance(249ms);
    settle();
    EXPECT_EQ(calls, QStringList{"hide"});
    timeline.advance(1ms);
    settle();
    EXPECT_EQ(calls, (QStringList{"hide", "exit(hidden)"}));
    EXPECT_EQ(log.messages,
              QStringList{"WindowWatcher: Failed to persist window dimensions while closing"});
    // The save goes on in the background and lands even after the watcher has gone, with the
    // place it took at the close.
    window->place = QPointF(100, 80);
    window->extent = QSizeF(1000, 700);
    watcher.reset();
    saving.open();
    settle();
    // These numbers are the fake window's place and size at the close. Had the save read the
    // window only after the gate opened, it would have stored 100, 80, 1000 and 700.
    EXPECT_EQ(prefs.stored(), R"({"x":0.0,"y":0.0,"width":820.0,"height":680.0})");
}

TEST_F(Watcher, ClosesNothingOffADesktop) {
    // The watcher was built in SetUp(), before this override, so the platform has to be looked up
    // when the close arrives. Not even the hide may run.
    setPlatformForTesting(TargetPlatform::android);
    closeButton();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(watcher->isClosing());
}
