// bin/screencapture against an X server of the test's own: pixels of a window alone and within
// the screen, whole screens of full size with and without shared memory, displays in the
// toolkit's order, the cursor, no file on any failure, nothing but a
// regular file replaced, and the old file kept when the disk is full.

#include "foundation/files/capture_file_name.h"
#include "peer_link/capture/screen_capture.h"
#include "support/fake_messenger.h"
#include "support/test_env.h"
#include "support/x_server.h"
#include "support/x_test_window.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace gp;

namespace {

struct ToolRun {
    int code = -1;
    QStringList filesAfter;
    QString errors;
};

// Runs the tool on `server` and lists the folder afterwards.
ToolRun capture(test::XServer& server, const QStringList& arguments, const QString& folder) {
    QProcess tool;
    tool.setProcessEnvironment(server.environment());
    tool.start(test::binDir() + "/screencapture", arguments);
    ToolRun run;
    if (tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit)
        run.code = tool.exitCode();
    run.errors = QString::fromLocal8Bit(tool.readAllStandardError());
    run.filesAfter = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    return run;
}

// The first pixel where `image` differs from `part` placed at `at`, or nothing.
std::optional<QPoint> firstDifference(const QImage& image, const QImage& part, QPoint at) {
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if ((image.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) != (part.pixel(x, y) & 0xFFFFFF))
                return QPoint(x, y);
    return std::nullopt;
}

QString pointText(std::optional<QPoint> p) {
    return p ? QString("(%1, %2)").arg(p->x()).arg(p->y()) : QString("none");
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeContents(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

// Pixels that no compression shrinks much: the tool's file is about as large as the screen.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(29);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() & 0xFFFFFF);
    return image;
}

// What screens show, in bands: noise (photographs), gradients, and flat blocks crossed by thin
// lines (windows and text), so every kind of row reaches the encoder.
QImage screenPattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(41);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (y < height / 3)
                line[x] = 0xFF000000u | (random.generate() & 0xFFFFFF);
            else if (y < 2 * height / 3)
                line[x] = qRgb((x * 7) % 256, (y * 5) % 256, (x * 3 + y * 11) % 256);
            else if (x % 97 == 0 || y % 53 == 0)
                line[x] = qRgb(20, 20, 20);
            else
                line[x] = qRgb((x / 64) * 37 % 256, (y / 64) * 71 % 256, 200);
        }
    }
    return image;
}

// A small tmpfs over `folder`, seen only by this process (and what it starts) in a mount
// namespace of its own; unmounted when the object goes.
class SmallDisk {
public:
    SmallDisk(const QString& folder, const char* size) : m_folder(QFile::encodeName(folder)) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0,
                            (QByteArray("size=") + size).constData()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }

    // Fills the disk with one file, then frees `keepFree` bytes of it again.
    bool fill(const QString& path, qint64 keepFree) {
        QFile filler(path);
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        return filler.resize(std::max<qint64>(0, filler.size() - keepFree));
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace

TEST(ScreenCaptureTool, WindowPixelsAloneAndWithinTheScreen) {
    test::XServer server({"640x480x24"});
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.startWindowManager());
    ASSERT_EQ(server.run("xsetroot", {"-solid", "#203040"}), 0);
    test::XTestWindow window(server.display(), {100, 80}, test::XTestWindow::gradient(120, 90));
    ASSERT_TRUE(window.show());
    // A second window elsewhere, so a capture of the wrong window would show.
    test::XTestWindow other(server.display(), {400, 300}, test::XTestWindow::gradient(60, 40, 99));
    ASSERT_TRUE(other.show());
    const QPoint at = window.screenPosition();

    QTemporaryDir dir;
    const QString alone = dir.path() + "/alone.png";
    ASSERT_EQ(
        capture(server, {"-l" + QString::number(window.id()), "-o", "-x", alone}, dir.path()).code,
        0);
    const QImage windowShot(alone);
    ASSERT_EQ(windowShot.size(), window.pattern().size());
    EXPECT_EQ(firstDifference(windowShot, window.pattern(), {0, 0}), std::nullopt)
        << pointText(firstDifference(windowShot, window.pattern(), {0, 0})).toStdString();

    const QString screen = dir.path() + "/screen.png";
    ASSERT_EQ(capture(server, {"-x", screen}, dir.path()).code, 0);
    const QImage screenShot(screen);
    ASSERT_EQ(screenShot.size(), QSize(640, 480));
    EXPECT_EQ(firstDifference(screenShot, window.pattern(), at), std::nullopt);
    EXPECT_EQ(screenShot.pixel(5, 470) & 0xFFFFFF, 0x203040u);
    // Only the two images exist: the temporary names are gone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"alone.png", "screen.png"}));
}

TEST(ScreenCaptureTool, WholeScreensArePixelExact) {
    struct Case {
        const char* label;
        int width;
        int height;
        QStringList serverArguments;
    };
    const Case cases[] = {
        {"1920x1080", 1920, 1080, {}},
        {"3840x2160", 3840, 2160, {}},
        {"3840x2160 without shared memory", 3840, 2160, {"-extension", "MIT-SHM"}},
        {"an odd size", 1001, 333, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::XServer server({QString("%1x%2x24").arg(c.width).arg(c.height)}, c.serverArguments);
        ASSERT_TRUE(server.isRunning());
        test::XTestWindowOptions bare;
        bare.overrideRedirect = true;
        const QImage pattern = screenPattern(c.width, c.height);
        test::XTestWindow screen(server.display(), {0, 0}, pattern, bare);
        ASSERT_TRUE(screen.show());
        QTemporaryDir dir;
        const QString path = dir.path() + "/screen.png";
        const ToolRun run = capture(server, {"-x", path}, dir.path());
        ASSERT_EQ(run.code, 0) << run.errors.toStdString();
        const QImage shot(path);
        ASSERT_EQ(shot.size(), pattern.size());
        EXPECT_FALSE(shot.hasAlphaChannel());
        EXPECT_EQ(firstDifference(shot, pattern, {0, 0}), std::nullopt)
            << pointText(firstDifference(shot, pattern, {0, 0})).toStdString();
    }
}

TEST(ScreenCaptureTool, CursorIsDrawnOnlyWhenAsked) {
    test::XServer server({"320x240x24"});
    ASSERT_TRUE(server.isRunning());
    ASSERT_EQ(server.run("xsetroot", {"-solid", "#00ff00"}), 0);
    struct Case {
        QPoint pointer;
        int atLeast; // changed pixels around it: the pointer's shape, all of it or the part within
    };
    // In the middle, and over two corners, where most of the shape lies outside the image.
    for (const Case& c : {Case{{160, 120}, 20}, Case{{0, 0}, 3}, Case{{319, 239}, 3}}) {
        SCOPED_TRACE(pointText(c.pointer).toStdString());
        ASSERT_EQ(server.run("xdotool", {"mousemove", QString::number(c.pointer.x()),
                                         QString::number(c.pointer.y())}),
                  0);
        QTemporaryDir dir;
        ASSERT_EQ(capture(server, {"-x", dir.path() + "/plain.png"}, dir.path()).code, 0);
        ASSERT_EQ(capture(server, {"-C", "-x", dir.path() + "/cursor.png"}, dir.path()).code, 0);
        const QImage plain(dir.path() + "/plain.png");
        const QImage cursor(dir.path() + "/cursor.png");
        int plainChanged = 0, cursorChanged = 0, farChanged = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const bool near =
                    std::abs(x - c.pointer.x()) < 40 && std::abs(y - c.pointer.y()) < 40;
                plainChanged += (plain.pixel(x, y) & 0xFFFFFF) != 0x00ff00u;
                const bool changed = (cursor.pixel(x, y) & 0xFFFFFF) != 0x00ff00u;
                (near ? cursorChanged : farChanged) += changed;
            }
        EXPECT_EQ(plainChanged, 0);
        EXPECT_GT(cursorChanged, c.atLeast);
        EXPECT_EQ(farChanged, 0);
    }
}

TEST(ScreenCaptureTool, DisplaysFollowTheToolkitsOrder) {
    struct Layout {
        const char* label;
        QStringList screens;
        QList<QStringList> monitors; // xrandr --setmonitor arguments
        QString second;              // the toolkit's second display, after the primary one
    };
    const Layout layouts[] = {
        {"two monitors, the right one primary",
         {"1280x480x24"},
         {{"left", "640/169x480/127+0+0", "none"}, {"*right", "640/169x480/127+640+0", "none"}},
         "0 0 640 480"},
        {"two X screens", {"640x480x24", "320x240x24"}, {}, {}},
        {"a monitor outside the screen before one inside it",
         {"1280x480x24"},
         {{"*right", "640/169x480/127+640+0", "none"},
          {"outside", "640/169x480/127+2000+0", "none"},
          {"left", "640/169x480/127+0+0", "none"}},
         "2000 0 640 480"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.label);
        test::XServer server(layout.screens);
        ASSERT_TRUE(server.isRunning());
        for (const auto& monitor : layout.monitors)
            ASSERT_EQ(server.run("xrandr", QStringList{"--setmonitor"} + monitor), 0);
        // The left and the right half of the first screen in colours of their own.
        QImage red(640, 480, QImage::Format_RGB32), blue(640, 480, QImage::Format_RGB32);
        red.fill(0xff0000);
        blue.fill(0x0000ff);
        test::XTestWindowOptions bare;
        bare.overrideRedirect = true;
        test::XTestWindow left(server.display(), {0, 0}, red, bare);
        test::XTestWindow right(server.display(), {640, 0}, blue, bare);
        ASSERT_TRUE(left.show());
        ASSERT_TRUE(right.show());
        QByteArray list;
        ASSERT_EQ(server.run(test::testProgram("capture/qt_screen_list"), {}, &list), 0);
        const auto lines = QString::fromLatin1(list).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);

        QTemporaryDir dir;
        for (int n = 1; n <= lines.size(); ++n) {
            SCOPED_TRACE(n);
            const auto g = lines[n - 1].split(' ');
            const QString path = dir.path() + QString("/d%1.png").arg(n);
            const QRect rect(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
            const ToolRun run =
                capture(server, {"-D" + QString::number(n), "-x", path}, dir.path());
            // Nothing of it to capture, but it keeps its number: the later ones do not shift.
            if (rect.left() >= 1280) {
                EXPECT_NE(run.code, 0);
                EXPECT_FALSE(QFile::exists(path));
                continue;
            }
            ASSERT_EQ(run.code, 0) << run.errors.toStdString();
            const QImage shot(path);
            EXPECT_EQ(shot.size(), rect.size());
            if (!layout.monitors.isEmpty()) {
                const auto colourAt = [](int x) { return x < 640 ? 0xff0000u : 0x0000ffu; };
                EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, colourAt(rect.left()));
                EXPECT_EQ(shot.pixel(shot.width() - 1, 0) & 0xFFFFFF, colourAt(rect.right()));
            }
        }
        // The primary display leads, though it is not the first one set up.
        if (!layout.monitors.isEmpty()) {
            EXPECT_EQ(lines[0], "640 0 640 480");
            EXPECT_EQ(lines[1], layout.second);
        }
        const QString beyond = dir.path() + "/beyond.png";
        EXPECT_NE(
            capture(server, {"-D" + QString::number(lines.size() + 1), "-x", beyond}, dir.path())
                .code,
            0);
        EXPECT_FALSE(QFile::exists(beyond));
    }
}

TEST(ScreenCaptureTool, FailuresLeaveNoNewFile) {
    test::XServer server;
    ASSERT_TRUE(server.isRunning());
    QTemporaryDir dir;
    const QString path = dir.path() + "/shot.png";
    struct Case {
        const char* label;
        QStringList arguments;
    };
    const Case cases[] = {
        {"bad window id", {"-l4194301", "-o", "-x", path}},
        {"window id zero", {"-l0", "-x", path}},
        {"display zero", {"-D0", "-x", path}},
        {"display out of range", {"-D5", "-x", path}},
        {"unknown option", {"-W", "-x", path}},
        {"no path", {"-x"}},
        {"two paths", {"-x", path, path + "2"}},
        {"missing folder", {"-x", dir.path() + "/none/shot.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = capture(server, c.arguments, dir.path());
        EXPECT_NE(run.code, 0);
        EXPECT_TRUE(run.filesAfter.isEmpty()) << run.filesAfter.join(",").toStdString();
    }
    EXPECT_FALSE(QDir(dir.path() + "/none").exists());

    // Without an X display at all.
    QProcess tool;
    auto env = server.environment();
    env.insert("DISPLAY", ":4999");
    tool.setProcessEnvironment(env);
    tool.start(test::binDir() + "/screencapture", {"-x", path});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ScreenCaptureTool, OnlyARegularFileAtThePathIsReplaced) {
    test::XServer server({"320x240x24"});
    ASSERT_TRUE(server.isRunning());
    QTemporaryDir dir;
    const QString target = dir.path() + "/target.png";
    const QByteArray kept = "not to be touched";
    ASSERT_TRUE(writeContents(target, kept));
    struct Case {
        const char* label;
        std::function<bool(const QByteArray&)> make; // makes the thing at the path
        mode_t type;
    };
    const Case cases[] = {
        {"FIFO", [](const QByteArray& p) { return ::mkfifo(p.constData(), 0600) == 0; }, S_IFIFO},
        {"symlink to a file",
         [&](const QByteArray& p) {
             return ::symlink(QFile::encodeName(target).constData(), p.constData()) == 0;
         },
         S_IFLNK},
        {"device node",
         [](const QByteArray& p) {
             return ::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         S_IFCHR},
        {"folder", [](const QByteArray& p) { return ::mkdir(p.constData(), 0700) == 0; }, S_IFDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = dir.path() + "/" + c.label + ".png";
        const QByteArray native = QFile::encodeName(path);
        if (!c.make(native)) {
            ADD_FAILURE() << "cannot make it: " << std::strerror(errno);
            continue;
        }
        const ToolRun run = capture(server, {"-x", path}, dir.path());
        EXPECT_NE(run.code, 0);
        EXPECT_TRUE(run.errors.contains(path)) << run.errors.toStdString();
        struct stat after {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(contents(target), kept);
    // Nothing else appeared: no temporary is left behind.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .size(),
              int(std::size(cases)) + 1);

    // A regular file is replaced whole.
    ASSERT_EQ(capture(server, {"-x", target}, dir.path()).code, 0);
    EXPECT_EQ(QImage(target).size(), QSize(320, 240));
}

TEST(ScreenCaptureTool, AFullDiskKeepsTheOldFile) {
    test::XServer server({"640x480x24"});
    ASSERT_TRUE(server.isRunning());
    test::XTestWindowOptions bare;
    bare.overrideRedirect = true;
    test::XTestWindow screen(server.display(), {0, 0}, noise(640, 480), bare);
    ASSERT_TRUE(screen.show());

    QTemporaryDir dir;
    SmallDisk disk(dir.path(), "4m");
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const QString path = dir.path() + "/shot.png";
    const QByteArray old = "the capture before";
    ASSERT_TRUE(writeContents(path, old));
    struct Case {
        const char* label;
        qint64 free; // bytes left on the disk, far less than the image needs
    };
    for (const Case& c : {Case{"no space at all", 0}, Case{"space for a part", 64 * 1024}}) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(disk.fill(dir.path() + "/filler", c.free));
        const ToolRun run = capture(server, {"-x", path}, dir.path());
        EXPECT_NE(run.code, 0);
        EXPECT_TRUE(run.errors.contains(path)) << run.errors.toStdString();
        EXPECT_EQ(contents(path), old);
        EXPECT_EQ(run.filesAfter, (QStringList{"filler", "shot.png"}));
        ASSERT_TRUE(QFile::remove(dir.path() + "/filler"));
    }
    // With room again, the same call replaces the file.
    const ToolRun run = capture(server, {"-x", path}, dir.path());
    ASSERT_EQ(run.code, 0) << run.errors.toStdString();
    EXPECT_EQ(QImage(path).size(), QSize(640, 480));
}

TEST(ScreenCaptureTool, TheCaptureStepRunsTheToolBesideTheProgram) {
    test::XServer server({"320x240x24"});
    ASSERT_TRUE(server.isRunning());
    qputenv("DISPLAY", server.display().toLatin1());
    test::FakeMessenger messenger;
    messenger.answer("isCaptureAllowed", true);
    messenger.answer("wakeScreen", false);
    ScreenCapture::Dependencies deps;
    deps.host = HostChannel(&messenger);
    deps.tool = std::make_shared<ProcessScreenshotTool>(ProcessScreenshotTool::defaultProgram());
    deps.displayCount = [] { return 1; };
    ScreenCapture screenCapture(std::move(deps));

    QTemporaryDir dir;
    const QDateTime second = QDateTime::currentDateTime();
    const QString first = test::runTask(reserveCaptureFile(dir.path(), second));
    const QString next = test::runTask(reserveCaptureFile(dir.path(), second));
    ASSERT_NE(first, next);
    EXPECT_TRUE(test::runTask(screenCapture.captureScreen(first, false, 0)));
    EXPECT_TRUE(test::runTask(screenCapture.captureScreen(next, true, 0)));
    EXPECT_EQ(QImage(first).size(), QSize(320, 240));
    EXPECT_EQ(QImage(next).size(), QSize(320, 240));

    // A window that does not exist: the tool fails and the reservation goes.
    messenger.answer("getFrontWindowId", qint64(4194301));
    const QString failed = test::runTask(reserveCaptureFile(dir.path(), second));
    EXPECT_FALSE(
        test::runTask(screenCapture.captureScreen(failed, false, ScreenCapture::kWindowMode)));
    EXPECT_FALSE(QFile::exists(failed));
}
