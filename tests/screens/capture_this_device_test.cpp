// A capture of this machine from its card, with a fake capture step and a fake window: the
// window steps aside and comes back on every path, the display asked for, the gallery item and
// what the user then sees, and two captures of the same second.

#include "screens/capture/capture_this_device.h"
#include "support/fake_main_window.h"
#include "support/memory_stores.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// Only the calls the tests compare go into the list. The other overrides do nothing or give a
// fixed answer, so a change that starts to use them will not show up in an expected order.
class RecordingWindow : public test::BoundlessWindow {
public:
    // Both the answer to isVisible() and the result of hide() and showActive(), so code that asks
    // again after hiding sees its own effect. A test may also set it by hand to start with a
    // hidden window.
    bool visible = true;
    // Shared with the fixture's delay step, which adds "wait" here. One list therefore shows
    // whether the pause came between the hiding and the return.
    QStringList calls;
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return false; }
    bool isFocused() const override { return visible; }
    void restore() override { calls << "restore"; }
    void showActive() override {
        calls << "show";
        visible = true;
    }
    void focus() override {}
    // The two values of the flag are logged under different words, so leaving the taskbar and
    // returning to it can't be mistaken for each other.
    void setSkipTaskbar(bool skip) override { calls << (skip ? "skipTaskbar" : "inTaskbar"); }
    void hide() override {
        calls << "hide";
        visible = false;
    }
    void setPreventClose(bool) override {}
    void destroy() override {}
    void setBrightness(Brightness) override {}
};

// The arguments of one capture request, plus the window's visibility at that moment. It has to be
// sampled during the call, because afterwards the window is back and the state would say nothing.
struct Capture {
    QString path;
    bool cursor;
    int display;
    bool windowVisible;
};

class CaptureThisDeviceTest : public ::testing::Test {
protected:
    // How the fake capture ends: a file and true, no file and false, or an exception.
    enum class Outcome { image, noFile, error };

    // The lambdas hold the fixture by pointer and read its members when they run. Tests can thus
    // change allowed, outcome or settings between captures, and all services built here share the
    // same window, gallery and logs.
    CaptureThisDeviceServices services() {
        CaptureThisDeviceServices s;
        // A lambda coroutine reaches its captured this through the closure itself, so the function
        // object must stay alive until the task has finished.
        s.ensureAccess = [this]() -> QCoro::Task<bool> { co_return allowed; };
        s.captureScreen = [this](QString path, bool cursor, int display) -> QCoro::Task<bool> {
            // Recorded before the outcome is looked at, so failed attempts count as captures too.
            captures << Capture{path, cursor, display, window.visible};
            if (outcome == Outcome::error)
                throw AppError("the tool crashed");
            // Removing a path where nothing exists merely returns false, so this ends without a
            // file whether or not one was already there.
            if (outcome == Outcome::noFile) {
                QFile::remove(path);
                co_return false;
            }
            // These bytes are not a real picture; the tests look at the file's name and presence.
            // The file is closed when the local object goes out of scope at co_return.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("png");
            co_return true;
        };
        s.window = [this]() -> MainWindow& { return window; };
        // Returns at once, so no test really waits. The length asked for is kept in delays and the
        // position in window.calls.
        s.delay = [this](std::chrono::milliseconds wait) -> QCoro::Task<> {
            delays << wait;
            window.calls << "wait";
            co_return;
        };
        s.settings = [this] { return settings; };
        s.storageFolder = [this] { return home.path(); };
        s.gallery = [this]() -> GalleryNotifier& { return gallery; };
        // The clock stands still, so all captures of one test fall in the same second and compete
        // for the same file name.
        s.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        s.showError = [this](QString message) { errors << message; };
        // The action is kept instead of run, so a test can press the notice's button later, when
        // the gallery has already changed.
        s.showInfo = [this](QString text, QString action, std::function<void()> onAction) {
            infos << text + " / " + action;
            infoAction = std::move(onAction);
        };
        // The call is flattened to one string such as "a.png,b.png from this_device at 0", which
        // checks the items, their order, the source and the start index in one comparison.
        s.openImageViewer = [this](QList<GalleryItem> items, QString source, int index) {
            QStringList names;
            for (const auto& item : items)
                names << item.fileName;
            viewers << names.join(",") + " from " + source + " at " + QString::number(index);
        };
        s.failedText = [] { return QStringLiteral("This Device: Screen capture failed"); };
        s.addedTexts = [] {
            return std::make_pair(QStringLiteral("Screenshot added to Gallery"),
                                  QStringLiteral("Show"));
        };
        return s;
    }
    // Runs one capture to its end before returning. The temporary services object lives until the
    // whole expression is done, which is after runTask has come back.
    void capture(bool windowMode = false, std::optional<int> display = std::nullopt,
                 bool isMounted = true) {
        test::runTask(
            captureThisDevice(services(), windowMode, display, [isMounted] { return isMounted; }));
    }
    QStringList files() const { return QDir(home.path()).entryList(QDir::Files, QDir::Name); }

    // The order of these three members matters: the store takes its path from home and the
    // notifier is built on the store. Members are initialised in the order of declaration and
    // destroyed in reverse.
    test::TemporaryHome home;
    test::MemoryGalleryPersistence store{home.path()};
    GalleryNotifier gallery{store};
    RecordingWindow window;
    SettingsState settings;
    bool allowed = true;
    Outcome outcome = Outcome::image;
    QList<Capture> captures;
    QList<std::chrono::milliseconds> delays;
    QStringList errors, infos, viewers;
    std::function<void()> infoAction;
};

} // namespace

TEST_F(CaptureThisDeviceTest, TheWindowHidesBeforeTheCaptureAndComesBackOnEveryPath) {
    // The pause must come after both steps that take the window away and before it returns.
    const QStringList aside{"hide", "skipTaskbar", "wait", "show", "inTaskbar"};
    for (const Outcome o : {Outcome::image, Outcome::noFile, Outcome::error}) {
        // Only these two lists start afresh in each round. Delays, errors, files and gallery items
        // add up, so the checks after the loop are totals over all three outcomes.
        window.calls.clear();
        captures.clear();
        outcome = o;
        capture();
        // A scoped enum can't be streamed, hence the cast; the number tells which outcome failed.
        EXPECT_EQ(window.calls, aside) << int(o);
        ASSERT_EQ(captures.size(), 1);
        EXPECT_FALSE(captures[0].windowVisible) << "the window is not in the screenshot";
    }
    EXPECT_EQ(delays.first(), 500ms);
    // Only the success left a file and an item; the error gave no notice.
    EXPECT_EQ(files().size(), 1);
    EXPECT_EQ(gallery.state().size(), 1);
    // Two of the three rounds fail, but there is a single message: a capture that returns false is
    // reported, one that throws is not.
    EXPECT_EQ(errors, QStringList{"This Device: Screen capture failed"});

    // A window that was not shown stays hidden.
    window.visible = false;
    // The last round left the window shown and its calls in the list, so both are set again before
    // the hidden case.
    window.calls.clear();
    outcome = Outcome::image;
    capture();
    EXPECT_TRUE(window.calls.isEmpty());
    // Still the three pauses of the loop: with nothing to hide there is nothing to wait for.
    EXPECT_TRUE(delays.size() == 3);
}

// Window mode asks for -1 even when a display is given, a given display is passed on as it is, and
// no choice becomes display 0.
TEST_F(CaptureThisDeviceTest, TheDisplayAskedForFollowsTheModeAndTheCursorSetting) {
    settings.includeCursor = false;
    capture(true, 2);
    capture(false, 2);
    capture(false, std::nullopt);
    ASSERT_EQ(captures.size(), 3);
    EXPECT_EQ(captures[0].display, -1);
    EXPECT_EQ(captures[1].display, 2);
    EXPECT_EQ(captures[2].display, 0);
    EXPECT_FALSE(captures[0].cursor);
}

// Refusal ends the run before the window is touched. It also stays silent here: showError is not
// used for it.
TEST_F(CaptureThisDeviceTest, RefusedAccessCapturesNothingAndLeavesTheWindow) {
    allowed = false;
    capture();
    EXPECT_TRUE(captures.isEmpty());
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CaptureThisDeviceTest, TheNewItemIsOursAndTheFollowUpDependsOnThePreviewSetting) {
    settings.previewCaptures = false;
    capture();
    ASSERT_EQ(gallery.state().size(), 1);
    const GalleryItem item = gallery.state().first();
    // The name is built from the fixed clock, with dots between the parts of the time.
    EXPECT_EQ(item.fileName, "Screenshot_2026-03-04_05.06.07.png");
    // An empty fingerprint marks the item as this device's own; the received item further down
    // differs by having one.
    EXPECT_EQ(item.fingerprint, std::nullopt);
    EXPECT_EQ(item.alias, std::nullopt);
    EXPECT_EQ(item.version, 0);
    EXPECT_TRUE(isOwnLiveItem(item));
    EXPECT_EQ(infos, QStringList{"Screenshot added to Gallery / Show"});
    EXPECT_TRUE(viewers.isEmpty());
    // An empty std::function throws when called, so this stops the test before the action is used
    // below.
    ASSERT_TRUE(infoAction);

    // A received item and one in the trash are left out of the viewer.
    GalleryItem received = item;
    received.id = "r";
    received.fileName = "received.png";
    received.fingerprint = "peer";
    GalleryItem trashed = item;
    trashed.id = "t";
    trashed.fileName = "trashed.png";
    trashed.whenDeleted = DateTime::now();
    test::runTask(gallery.dispatch(AddGalleryItemAction{received}));
    test::runTask(gallery.dispatch(AddGalleryItemAction{trashed}));

    settings.previewCaptures = true;
    capture();
    ASSERT_EQ(viewers.size(), 1);
    // The first capture's file still holds the plain name, so this one gets "-2". The newest item
    // comes first, which is why index 0 opens on the picture just taken.
    EXPECT_EQ(viewers[0], "Screenshot_2026-03-04_05.06.07-2.png,Screenshot_2026-03-04_05.06.07.png "
                          "from this_device at 0");
    // The action comes from the first capture, yet it still opens the viewer after the gallery has
    // grown.
    infoAction();
    EXPECT_EQ(viewers.size(), 2);
}

TEST_F(CaptureThisDeviceTest, TwoCapturesInOneSecondGetTwoFilesAndAnUnmountedTabShowsNothing) {
    settings.previewCaptures = false;
    // Side by side, as two taps run.
    auto first = captureThisDevice(services(), false, std::nullopt, [] { return false; });
    // The second task is created before the first has been run to its end, so the two must not
    // settle on the same free name.
    auto second = captureThisDevice(services(), false, std::nullopt, [] { return false; });
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    // The name with the suffix sorts first because "-" comes before "." in character order.
    EXPECT_EQ(files(), (QStringList{"Screenshot_2026-03-04_05.06.07-2.png",
                                    "Screenshot_2026-03-04_05.06.07.png"}));
    EXPECT_EQ(gallery.state().size(), 2);
    // Unmounting silences the notice only; both files and both gallery items are kept.
    EXPECT_TRUE(infos.isEmpty());

    // The same outcome gives an error message while the tab is mounted, so the empty list shows
    // that isMounted is respected on failure too.
    outcome = Outcome::noFile;
    capture(false, std::nullopt, false);
    EXPECT_TRUE(errors.isEmpty());
}
