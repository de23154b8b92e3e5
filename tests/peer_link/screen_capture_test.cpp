// The capture step over a fake host channel and a fake screenshot tool: the argument list, the
// wake wait, the permission gate, what counts as a capture, and the reason a failed one logs.

#include "foundation/files/capture_file_name.h"
#include "foundation/logging/logger.h"
#include "peer_link/capture/screen_capture.h"
#include "support/fake_messenger.h"
#include "support/fake_screenshot_tool.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace gp;

namespace {

using Write = test::FakeScreenshotTool::Write;

// Takes the place of the user interface: it counts the notices and keeps the callback of the
// latest one, so that a test can press the button itself, after the gate has returned.
class RecordingNotices : public CaptureNotices {
public:
    int shown = 0;
    std::function<void()> action;
    void showCapturePermissionMissing(std::function<void()> openSettings) override {
        ++shown;
        action = std::move(openSettings);
    }
};

// The surroundings of one capture, which a test changes through plain fields. The functions handed
// out by capture() point back into the rig, so it has to outlive each ScreenCapture made from it
// and must stay at the same address.
struct Rig {
    test::FakeMessenger messenger;
    std::shared_ptr<test::FakeScreenshotTool> tool = std::make_shared<test::FakeScreenshotTool>();
    int displays = 1;
    bool macos = true;
    QList<int> delays;

    // The display count and the platform are looked up when the capture asks for them, but the
    // tool pointer is copied here. A test that swaps or drops the tool must do so before this
    // call.
    ScreenCapture capture() {
        ScreenCapture::Dependencies deps;
        deps.host = HostChannel(&messenger);
        deps.tool = tool;
        deps.displayCount = [this] { return displays; };
        deps.onMacos = [this] { return macos; };
        // Notes the requested wait and finishes at once, so a 600 ms wait after a wake can be
        // checked without spending the time.
        deps.delay = [this](int ms) -> QCoro::Task<> {
            delays << ms;
            co_return;
        };
        return ScreenCapture(std::move(deps));
    }
};

// One answer of the host: a value, a failed call, or no answer at all (not implemented).
struct Answer {
    enum Kind { value, failed, none } kind = none;
    QVariant v;
};
Answer ok(QVariant v) {
    return {Answer::value, std::move(v)};
}
const Answer kFailed{Answer::failed, {}};
const Answer kNone{};

// With the kind none neither branch runs. The messenger then holds no answer for the method, which
// is how a host without that method looks to the capture.
void apply(test::FakeMessenger& m, const QString& method, const Answer& a) {
    if (a.kind == Answer::value)
        m.answer(method, a.v);
    else if (a.kind == Answer::failed)
        m.fail(method);
}

// A display of -1 means window mode, other values are indexes from zero. The cursor is optional
// because callers may leave it out; left out and false both give a list without -C.
struct ArgumentCase {
    const char* label;
    int displays;
    int display;
    std::optional<bool> cursor;
    Answer wake;
    Answer frontWindow;
    QStringList expected; // "PATH" stands for the path
    QList<int> delays;
};

} // namespace

// The app counts displays from 0 and the tool from 1, so index 1 of two displays becomes -D2. With
// one display, or with index 2 of two, no -D is passed at all. Window mode takes an integer id of
// either width, 812 giving -l812 and -o; the text "812", a null value or a failed call falls back
// to a capture without a window. The cursor flag comes first and the path last.
TEST(ScreenCapture, BuildsTheToolsArgumentList) {
    const ArgumentCase cases[] = {
        {"one display, index 0", 1, 0, std::nullopt, ok(false), kNone, {"-x", "PATH"}, {}},
        {"one display, index 1", 1, 1, false, ok(false), kNone, {"-x", "PATH"}, {}},
        {"two displays, index 2", 2, 2, std::nullopt, kNone, kNone, {"-x", "PATH"}, {}},
        {"two displays, index 1", 2, 1, std::nullopt, kNone, kNone, {"-D2", "-x", "PATH"}, {}},
        {"two displays, index 0, cursor",
         2,
         0,
         true,
         kNone,
         kNone,
         {"-C", "-D1", "-x", "PATH"},
         {}},
        {"window 812", 1, -1, std::nullopt, kNone, ok(812), {"-l812", "-o", "-x", "PATH"}, {}},
        {"window 812 with cursor",
         2,
         -1,
         true,
         kNone,
         ok(qint64(812)),
         {"-C", "-l812", "-o", "-x", "PATH"},
         {}},
        {"no front window", 1, -1, std::nullopt, kNone, ok(QVariant()), {"-x", "PATH"}, {}},
        {"no front window, cursor", 1, -1, true, kNone, kFailed, {"-C", "-x", "PATH"}, {}},
        {"front window not a number", 1, -1, std::nullopt, kNone, ok("812"), {"-x", "PATH"}, {}},
        {"woken display waits", 2, 1, std::nullopt, ok(true), kNone, {"-D2", "-x", "PATH"}, {600}},
        {"woken, window mode",
         1,
         -1,
         std::nullopt,
         ok(true),
         ok(7),
         {"-l7", "-o", "-x", "PATH"},
         {600}},
        {"failed wake: no wait, still captures",
         1,
         -1,
         std::nullopt,
         kFailed,
         ok(7),
         {"-l7", "-o", "-x", "PATH"},
         {}},
        {"wake not a bool", 1, 0, std::nullopt, ok(1), kNone, {"-x", "PATH"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        const QString path = dir.path() + "/shot.png";
        Rig rig;
        rig.displays = c.displays;
        rig.messenger.answer("isCaptureAllowed", true);
        apply(rig.messenger, "wakeScreen", c.wake);
        apply(rig.messenger, "getFrontWindowId", c.frontWindow);

        EXPECT_TRUE(test::runTask(rig.capture().captureScreen(path, c.cursor, c.display)));
        // The temporary path is known only inside the loop, so the table holds a placeholder that
        // is swapped for it here.
        QStringList expected = c.expected;
        expected.replaceInStrings("PATH", path);
        // Must stop the test on a mismatch, because the next line reads the first run.
        ASSERT_EQ(rig.tool->runs.size(), 1);
        EXPECT_EQ(rig.tool->runs[0], expected);
        // Only a wake answered with the boolean true leads to the 600 ms wait; false, the integer
        // 1, a failed call and no answer leave the list empty.
        EXPECT_EQ(rig.delays, c.delays);
        // The front window is asked for only in window mode.
        EXPECT_EQ(rig.messenger.calls.contains("getFrontWindowId"), c.display == -1);
    }
}

// This step is lenient: only a clear false stops it, while a failed call or the text "yes" lets
// the tool run. ensureCaptureAccess is stricter and takes nothing but true as permission.
TEST(ScreenCapture, PermissionAnswersOfTheCaptureStep) {
    const std::pair<const char*, Answer> cases[] = {{"allowed", ok(true)},
                                                    {"failed call", kFailed},
                                                    {"not a bool", ok("yes")},
                                                    {"refused", ok(false)}};
    for (const auto& [label, answer] : cases) {
        SCOPED_TRACE(label);
        QTemporaryDir dir;
        Rig rig;
        apply(rig.messenger, "isCaptureAllowed", answer);
        // The kind is checked as well as the value, so that a failed call, whose value is empty,
        // is not taken for a refusal.
        const bool refused = answer.kind == Answer::value && answer.v == QVariant(false);
        EXPECT_EQ(test::runTask(rig.capture().captureScreen(dir.path() + "/s.png", {}, 0)),
                  !refused);
        EXPECT_EQ(rig.tool->runs.size(), refused ? 0 : 1);
        if (refused) {
            // Permission is the first question, and a refusal ends the capture there: the display
            // is not woken and no window is looked up.
            EXPECT_EQ(rig.messenger.calls, QStringList{"isCaptureAllowed"});
        }
    }
}

TEST(ScreenCapture, OnlyAnImageCountsAndAFailureRemovesTheReservation) {
    struct Case {
        const char* label;
        Write write;
        bool exitsInTime;
        bool captured;
    };
    const Case cases[] = {{"image", Write::image, true, true},
                          {"no image written", Write::nothing, true, false},
                          {"garbage", Write::garbage, true, false},
                          {"killed after the time-out", Write::image, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        // Reserving creates the file before the tool runs, so a file at the path proves nothing
        // about the capture. The header has to be checked, and a failure has to delete the file
        // again.
        const QString path =
            test::runTask(reserveCaptureFile(dir.path(), QDateTime::currentDateTime()));
        // Without this check, the later test that the file is gone would also pass if it had never
        // been there.
        ASSERT_TRUE(QFile::exists(path));
        Rig rig;
        rig.messenger.answer("isCaptureAllowed", true);
        rig.tool->write = c.write;
        // The time-out case asks for a proper image too, so what makes it fail is how the run
        // ended and not the file's content.
        rig.tool->exitsInTime = c.exitsInTime;
        EXPECT_EQ(test::runTask(rig.capture().captureScreen(path, {}, 0)), c.captured);
        EXPECT_EQ(QFile::exists(path), c.captured);
    }
}

namespace {

// A screenshot tool that leaves at the path whatever the test's writer makes there.
class WritingTool : public ScreenshotTool {
public:
    explicit WritingTool(std::function<void(const QString&)> writer)
        : m_writer(std::move(writer)) {}
    // The path is the last argument, in keeping with the lists checked above. The default
    // ScreenshotRun counts as a successful run, which leaves the verdict to the file alone.
    QCoro::Task<ScreenshotRun> run(QStringList arguments) override {
        m_writer(arguments.last());
        co_return ScreenshotRun{};
    }

private:
    std::function<void(const QString&)> m_writer;
};

// A capture on one display with the permission given, whose tool writes its file with `writer`.
ScreenCapture::Dependencies writingCapture(Rig& rig, std::function<void(const QString&)> writer) {
    // The returned dependencies point at the rig's messenger, so the rig must outlive them.
    // Neither wakeScreen nor getFrontWindowId is answered here: callers use display 0, and without
    // a wake answer there is no wait, so no delay function is set.
    rig.messenger.answer("isCaptureAllowed", true);
    ScreenCapture::Dependencies deps;
    deps.host = HostChannel(&rig.messenger);
    deps.displayCount = [] { return 1; };
    deps.onMacos = [] { return true; };
    deps.tool = std::make_shared<WritingTool>(std::move(writer));
    return deps;
}

// Each pixel gets a colour computed from its position. A plain fill would compress to very little,
// and the test needs a file whose picture data is long enough to cut in half.
QByteArray pngOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The file is judged by its header, read off the event loop: a capture whose picture data is
// cut short still counts (no whole decode), and the event loop turns while the header is read.
TEST(ScreenCapture, TheCapturedFileIsCheckedByItsHeaderOffTheEventLoop) {
    const QByteArray png = pngOf({300, 200});
    // Half of more than 2000 bytes is at least 1000, far past the 33 bytes that the PNG signature
    // and its first chunk with the image size take up. The cut therefore hits picture data and
    // leaves the header whole.
    ASSERT_GT(png.size(), 2000);
    {
        QTemporaryDir dir;
        Rig rig;
        // A failed ASSERT in this function leaves only the function, not the test. The capture
        // would then find no usable file and fail the check below.
        const auto deps = writingCapture(rig, [&](const QString& path) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(png.left(png.size() / 2));
        });
        const QString path = dir.path() + "/cut.png";
        EXPECT_TRUE(test::runTask(ScreenCapture(deps).captureScreen(path, {}, 0)));
        EXPECT_TRUE(QImage(path).isNull()); // a whole decode would have failed
    }

    // The tool leaves a pipe: reading its header waits until the event loop writes the image
    // into it, which it can only do while the header is read elsewhere.
    QTemporaryDir dir;
    const QString path = dir.path() + "/pipe.png";
    Rig rig;
    // The tool's run ends as soon as the pipe exists. Opening a pipe for reading blocks until a
    // writer opens the other end, so the header check is what has to wait.
    const auto deps = writingCapture(rig, [](const QString& at) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
    });
    bool writtenByTheLoop = false;
    QTimer writer;
    // There is no signal for a reader having arrived, so the timer tries again every 5 ms.
    writer.setInterval(5);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        // Opens only once a reader waits on the other end.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        // Before the tool has made the pipe, or while nobody reads from it, the non-blocking open
        // fails at once and the next tick tries again.
        if (fd < 0)
            return;
        writer.stop();
        // A non-blocking write may take fewer bytes than offered. Comparing with the full size
        // makes sure the pipe accepted the whole image in one go.
        EXPECT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
        ::close(fd);
        writtenByTheLoop = true;
    });
    // Has to be started before the capture: its ticks arrive only while runTask turns the event
    // loop, and nothing else feeds the pipe in time.
    writer.start();
    // Should the header be read on this thread after all, the test must fail, not hang: a
    // rescuer writes garbage into the pipe after a long while.
    std::mutex mutex;
    // The mutex guards the finished flag, which tells the rescuer thread that the capture has
    // returned and it can leave.
    std::condition_variable done;
    bool finished = false;
    std::thread rescuer([&] {
        std::unique_lock lock(mutex);
        // The predicate is tested before the first wait and after each wake-up. A capture that
        // finishes early, even before this thread gets going, ends it at once, so a passing test
        // does not spend the 20 seconds.
        if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }))
            return;
        // Opened without blocking so that the rescuer cannot get stuck itself when no reader is
        // waiting; it then simply ends.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            (void)::write(fd, "garbage", 7);
            ::close(fd);
        }
    });
    const bool captured = test::runTask(ScreenCapture(deps).captureScreen(path, {}, 0));
    {
        // The flag changes under the lock. Otherwise the rescuer could read it as false, miss the
        // notification that follows and sleep out its full time.
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    // The thread uses locals of this test and must end before they go. No ASSERT may stand between
    // its start and this join: an early return would destroy a joinable thread, which terminates
    // the program.
    rescuer.join();
    // Shows that the event loop delivered the image while the header was being read. Had the
    // rescuer stepped in, this flag would be false and the garbage would not pass as an image.
    EXPECT_TRUE(writtenByTheLoop);
    EXPECT_TRUE(captured);
}

// A call that merely fails is tolerated, as the argument list cases show. The error code for a
// time-out is different: it ends the capture before the tool starts, and the reserved file is
// removed.
TEST(ScreenCapture, AWindowSystemCallOutOfTimeFailsTheCapture) {
    for (const char* method : {"wakeScreen", "getFrontWindowId"}) {
        SCOPED_TRACE(method);
        QTemporaryDir dir;
        const QString path =
            test::runTask(reserveCaptureFile(dir.path(), QDateTime::currentDateTime()));
        Rig rig;
        rig.messenger.answer("isCaptureAllowed", true);
        rig.messenger.answer("wakeScreen", false);
        rig.messenger.answer("getFrontWindowId", qint64(812));
        // Put in after the two good answers so that it replaces the one for the method under test;
        // the other call keeps working.
        rig.messenger.answers.insert(
            method, MethodResult::error(QString::fromLatin1(engine::kTimedOut), "no answer"));
        // Window mode is needed here, since the front window is not asked for with a display
        // index.
        EXPECT_FALSE(
            test::runTask(rig.capture().captureScreen(path, {}, ScreenCapture::kWindowMode)));
        // The tool would hang on the same window system.
        EXPECT_TRUE(rig.tool->runs.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
    }
}

// Every way a capture can fail leaves one WARNING that names the step and, once the tool ran,
// its exit status and the start of what it said.
TEST(ScreenCapture, EachFailureLogsOneWarningWithTheReason) {
    struct Case {
        const char* label;
        std::function<void(Rig&)> setUp;
        QStringList lineHas;
    };
    // Makes a setup step that lets one host call time out. It keeps only the pointer to the method
    // name, which is fine for string literals as used in the table.
    const auto timedOutCall = [](const char* method) {
        return [method](Rig& rig) {
            rig.messenger.answers.insert(
                method, MethodResult::error(QString::fromLatin1(engine::kTimedOut), "no answer"));
        };
    };
    const QString notRun = "(exit status: none, the tool did not run)";
    const Case cases[] = {
        {"refused",
         [](Rig& rig) { rig.messenger.answer("isCaptureAllowed", false); },
         {"step \"permission\"", "refused", notRun}},
        {"wake out of time", timedOutCall("wakeScreen"), {"step \"wake\"", notRun}},
        {"front window out of time",
         timedOutCall("getFrontWindowId"),
         {"step \"front window\"", notRun}},
        {"no tool", [](Rig& rig) { rig.tool.reset(); }, {"step \"tool\"", notRun}},
        {"tool failed",
         [](Rig& rig) {
             rig.tool->exitCode = 3;
             // The output ends in a line break, while the expected text has the closing quote
             // right after "display": the log line carries the output trimmed.
             rig.tool->output = "cannot open the X display\n";
         },
         {"step \"tool run\"", "exit status: 3", "output: \"cannot open the X display\""}},
        {"tool killed",
         [](Rig& rig) {
             rig.tool->exitsInTime = false;
             rig.tool->output = "grabbing";
         },
         {"step \"tool run\"", "exit status: killed after the time-out", "output: \"grabbing\""}},
        {"no image",
         [](Rig& rig) {
             // The tool reports exit status 0 here, yet the capture fails on the file's content,
             // so the step named is "image" and not "tool run".
             rig.tool->write = Write::garbage;
             rig.tool->output = "wrote it";
         },
         {"step \"image\"", "exit status: 0", "output: \"wrote it\""}},
        {"error thrown", [](Rig& rig) { rig.tool->throws = true; }, {"failed with an error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        Rig rig;
        rig.messenger.answer("isCaptureAllowed", true);
        rig.messenger.answer("wakeScreen", false);
        rig.messenger.answer("getFrontWindowId", qint64(812));
        // Runs after the working answers, which it overrides, and before rig.capture(), which
        // copies the tool pointer. The case without a tool depends on that order.
        c.setUp(rig);
        std::vector<LogRecord> records;
        const auto previous =
            logging::setRecordSink([&](const LogRecord& r) { records.push_back(r); });
        const bool captured = test::runTask(
            rig.capture().captureScreen(dir.path() + "/s.png", {}, ScreenCapture::kWindowMode));
        // The old sink goes back before any check, because a failed ASSERT returns early and would
        // leave a sink installed that writes to a destroyed vector.
        logging::setRecordSink(previous);
        EXPECT_FALSE(captured);
        // Rules out a second line for the same failure as well as silence, and protects the access
        // to the first record below.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level.value, LogLevel::warning().value);
        EXPECT_EQ(records[0].loggerName, "Capture");
        // The reason may sit in the message or in the record's separate error field, so both are
        // searched as one text.
        const QString line = records[0].message + " " + records[0].error.value_or(QString());
        for (const QString& part : c.lineHas)
            EXPECT_TRUE(line.contains(part))
                << line.toStdString() << " lacks " << part.toStdString();
    }

    // A capture that works logs nothing.
    QTemporaryDir dir;
    // Only the permission is answered, so the wake call gets no answer. That counts as a normal
    // capture and must not produce a warning.
    Rig rig;
    rig.messenger.answer("isCaptureAllowed", true);
    int lines = 0;
    const auto previous = logging::setRecordSink([&](const LogRecord&) { ++lines; });
    EXPECT_TRUE(test::runTask(rig.capture().captureScreen(dir.path() + "/s.png", {}, 0)));
    logging::setRecordSink(previous);
    EXPECT_EQ(lines, 0);
}

// The gate first asks whether capturing is allowed and requests access only if the answer is not
// the boolean true. The request is judged the same way, so 1 and the text "true" both count as no.
// One notice is shown if neither call says true.
TEST(ScreenCapture, PermissionGate) {
    struct Case {
        const char* label;
        Answer allowed;
        Answer requested;
        bool expected;
        QStringList calls;
    };
    const Case cases[] = {
        {"allowed", ok(true), kNone, true, {"isCaptureAllowed"}},
        {"granted on request",
         ok(false),
         ok(true),
         true,
         {"isCaptureAllowed", "requestCaptureAccess"}},
        {"refused", ok(false), ok(false), false, {"isCaptureAllowed", "requestCaptureAccess"}},
        {"failed calls", kFailed, kFailed, false, {"isCaptureAllowed", "requestCaptureAccess"}},
        {"not bools", ok(1), ok("true"), false, {"isCaptureAllowed", "requestCaptureAccess"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        apply(rig.messenger, "isCaptureAllowed", c.allowed);
        apply(rig.messenger, "requestCaptureAccess", c.requested);
        auto notices = std::make_shared<RecordingNotices>();
        EXPECT_EQ(test::runTask(rig.capture().ensureCaptureAccess(notices)), c.expected);
        EXPECT_EQ(rig.messenger.calls, c.calls);
        EXPECT_EQ(notices->shown, c.expected ? 0 : 1);
        if (!c.expected) {
            // The notice's action opens the settings page and ignores the answer.
            notices->action();
            // The call to the host may go out only in a later turn of the event loop. Up to five
            // turns are given, ending early once the list grows, for instance from two calls to
            // three.
            for (int i = 0; i < 5 && rig.messenger.calls.size() == c.calls.size(); ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(rig.messenger.calls.last(), "openCapturePrefs");
        }
    }

    // A context that is gone gets no notice; another platform asks nothing.
    Rig rig;
    rig.messenger.answer("isCaptureAllowed", false);
    auto notices = std::make_shared<RecordingNotices>();
    // The gate is handed a weak pointer whose last owner is dropped before it runs, like a screen
    // closed in the meantime. It still has to answer false, without calling the dead object.
    std::weak_ptr<CaptureNotices> gone = notices;
    auto keep = notices;
    notices.reset();
    keep.reset();
    EXPECT_FALSE(test::runTask(rig.capture().ensureCaptureAccess(gone)));
    Rig other;
    // With the platform check false the gate says yes straight away, so even an empty notices
    // pointer will do.
    other.macos = false;
    EXPECT_TRUE(test::runTask(other.capture().ensureCaptureAccess({})));
    EXPECT_TRUE(other.messenger.calls.isEmpty());
}

TEST(CaptureFileName, TimestampedNames) {
    const QDateTime newYearsEve(QDate(2024, 12, 31), QTime(23, 59, 59));
    EXPECT_EQ(captureFileName(newYearsEve), "Screenshot_2024-12-31_23.59.59.png");
    EXPECT_EQ(captureFileName(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3))),
              "Screenshot_2025-03-05_09.07.03.png");
    // Month, day and time are padded to two digits, but the year is not padded to four: 812 stays
    // "812".
    EXPECT_EQ(timestampedFileName("Clip", "mov", QDateTime(QDate(812, 1, 2), QTime(0, 0))),
              "Clip_812-01-02_00.00.00.mov");
    // The fields are those of the time's own zone, not the machine's.
    const QDateTime utc(QDate(2025, 1, 1), QTime(22, 30, 0), QTimeZone::utc());
    // 22:30 UTC is 01:30 on the next day at three hours east, so the date in the name has to move
    // along with the hour.
    EXPECT_EQ(captureFileName(utc.toTimeZone(QTimeZone(3600 * 3))),
              "Screenshot_2025-01-02_01.30.00.png");
}

TEST(CaptureFileName, TwoCapturesOfTheSameSecondGetTwoFiles) {
    QTemporaryDir dir;
    // This folder does not exist yet; the first reservation has to create it.
    const QString folder = dir.path() + "/storage";
    const QDateTime second(QDate(2024, 12, 31), QTime(23, 59, 59));
    const QString first = test::runTask(reserveCaptureFile(folder, second));
    // The first reservation left a file under the plain name, so the same second now gives a name
    // with "-2" before the extension.
    const QString next = test::runTask(reserveCaptureFile(folder, second));
    EXPECT_EQ(first, folder + "/Screenshot_2024-12-31_23.59.59.png");
    EXPECT_EQ(next, folder + "/Screenshot_2024-12-31_23.59.59-2.png");
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(next));
}

TEST(ScreenshotTool, RunsTheProgramDirectlyAndKillsItAfterTheTimeOut) {
    QTemporaryDir dir;
    // Writes an executable shell script and returns its path. The QFile closes when the function
    // returns, which matters because a system may refuse to run a program that is still open for
    // writing.
    const auto script = [&](const QString& name, const QByteArray& body) {
        const QString path = dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // Arguments reach the program as they are: no shell splits or expands them.
    const QString record =
        script("record", "for a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
    ProcessScreenshotTool recorder(record);
    // A shell would split this at the space, end the command at the semicolon and run the touch,
    // creating the file "owned". Passed on directly, it arrives as one argument.
    const QStringList arguments{"-x", dir.path() + "/a b;$(touch " + dir.path() + "/owned).png"};
    EXPECT_TRUE(test::runTask(recorder.run(arguments)).succeeded());
    QFile args(record + ".args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The script prints one argument per line, so the lines must equal the list that went in; the
    // empty part after the last line break is skipped.
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts), arguments);
    EXPECT_FALSE(QFile::exists(dir.path() + "/owned"));

    // A failing tool's exit status and the start of its output, standard error included.
    ProcessScreenshotTool failing(
        script("fail", "echo 'no display' >&2\nhead -c 5000 /dev/zero | tr '\\0' x\nexit 3\n"));
    const ScreenshotRun failed = test::runTask(failing.run({"-x", "p"}));
    EXPECT_FALSE(failed.succeeded());
    EXPECT_EQ(failed.end, ScreenshotRun::End::exited);
    EXPECT_EQ(failed.exitStatus(), "3");
    EXPECT_TRUE(failed.output.startsWith("no display\nxxx"));
    // The script prints 11 bytes of error text and then 5000 times x, more than is kept, so the
    // output is cut to exactly the limit.
    EXPECT_EQ(failed.output.size(), ScreenshotRun::kOutputStart);

    // The shell sends the signal to itself, so it dies without an exit code and the status is a
    // word instead of a number.
    ProcessScreenshotTool crashing(script("crash", "kill -SEGV $$\n"));
    EXPECT_EQ(test::runTask(crashing.run({"-x", "p"})).exitStatus(), "crashed");

    // With exec the sleep takes over the shell's process, so the kill reaches it directly and no
    // child stays behind holding the output open.
    ProcessScreenshotTool hung(script("hang", "echo started\nexec sleep 30\n"),
                               std::chrono::milliseconds(300));
    QElapsedTimer timer;
    timer.start();
    const ScreenshotRun killed = test::runTask(hung.run({"-x", "p"}));
    // Far above the 300 ms limit to allow for slow machines, yet well below the 30 seconds the
    // script would sleep if nobody killed it.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(killed.exitStatus(), "killed after the time-out");
    // What the tool printed before it was killed is kept, so a log line can still show it.
    EXPECT_EQ(killed.output, "started\n");

    ProcessScreenshotTool missing(dir.path() + "/none");
    const ScreenshotRun notStarted = test::runTask(missing.run({"-x", "p"}));
    EXPECT_EQ(notStarted.end, ScreenshotRun::End::notStarted);
    // Only the start is compared, since the reason in the brackets depends on the system.
    EXPECT_TRUE(notStarted.exitStatus().startsWith("not started ("))
        << notStarted.exitStatus().toStdString();
}
