// The small utilities every subsystem uses: the platform tests, the system opener and the
// image size text.

#include "foundation/app_error.h"
#include "foundation/utils/image_dimensions.h"
#include "foundation/utils/platform.h"
#include "foundation/utils/system_opener.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace gp;

// Exercises helpers that depend on process-wide state or the outside world: a platform override, a
// child process found through PATH, and image files on disk. Both the override and PATH outlive a
// single test, so whatever changes them puts them back, at the end of the platform test and in the
// fixture's TearDown. The opener and image helpers return tasks; test::runTask drives each to its
// end and passes on its value or its exception.
TEST(Platform, IsMacOsUnlessATestSetsAnother) {
    EXPECT_EQ(currentPlatform(), TargetPlatform::macos);
    EXPECT_TRUE(isDesktop());
    EXPECT_TRUE(isCurrentPlatformIn({TargetPlatform::macos}));
    EXPECT_FALSE(isCurrentPlatformIn({TargetPlatform::linux, TargetPlatform::windows}));
    EXPECT_FALSE(isCurrentPlatformIn({}));

    const std::pair<TargetPlatform, bool> desktops[] = {
        {TargetPlatform::android, false}, {TargetPlatform::ios, false},
        {TargetPlatform::linux, true},    {TargetPlatform::macos, true},
        {TargetPlatform::windows, true},
    };
    for (const auto& [platform, desktop] : desktops) {
        setPlatformForTesting(platform);
        EXPECT_EQ(isDesktop(), desktop) << static_cast<int>(platform);
        EXPECT_TRUE(isCurrentPlatformIn({platform}));
    }
    // An empty optional drops the override. Without this, later tests in the process would still
    // run as windows, the last entry of the table.
    setPlatformForTesting(std::nullopt);
    EXPECT_EQ(currentPlatform(), TargetPlatform::macos);
}

namespace {
// A fake opener first on PATH: it writes its argument count and arguments, one per line, and
// ends with status 3.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const QString script = m_dir.filePath(QString::fromLatin1(kSystemOpener));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script finds its own folder from $0 and writes beside itself. The count truncates
        // the file and the arguments append, so one argument x leaves "1" and then "x".
        file.write(
            "#!/bin/sh\nout=\"$(dirname \"$0\")/received\"\nprintf '%s\\n' \"$#\" > \"$out\"\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\nexit 3\n");
        // Closing flushes the script to disk before it is run; some systems also refuse to execute
        // a file still open for writing.
        file.close();
        ::chmod(script.toLocal8Bit().constData(), 0755);
        m_oldPath = qgetenv("PATH");
        // The old PATH stays behind the fake's folder because the script itself needs dirname.
        qputenv("PATH", m_dir.path().toLocal8Bit() + ":" + m_oldPath);
    }
    void TearDown() override { qputenv("PATH", m_oldPath); }

    // Gives the count first, then the arguments, or an empty list if the opener never ran. Empty
    // arguments would be dropped and one holding a newline split.
    QStringList received() const {
        QFile file(m_dir.filePath("received"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
} // namespace

TEST_F(FakeOpener, GetsThePathAsOneUnchangedArgumentAndItsStatusComesBack) {
    // A shell would split this at the spaces and expand $HOME and the backticks, so a count of 1
    // with identical text shows that none interpreted it.
    const QString path =
        QStringLiteral("/tmp/my shots/it's \"quoted\" (copy) $HOME `id` ; & | * ~ 100%.png");
    EXPECT_EQ(test::runTask(openWithSystem(path)), 3);
    EXPECT_EQ(received(), (QStringList{"1", path}));
}

TEST_F(FakeOpener, FailsWhenNoOpenerCanStart) {
    // Replaces PATH entirely, hiding the fake and any real opener alike.
    qputenv("PATH", m_dir.path().toLocal8Bit() + "/missing");
    EXPECT_THROW(test::runTask(openWithSystem("/tmp/x.png")), AppError);
}

TEST(ImageDimensions, ReadsThePixelSizeFromTheHeader) {
    QTemporaryDir dir;
    const QString png = dir.filePath("wide.png");
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(png));
    EXPECT_EQ(test::runTask(imageDimensionsText(png)), "1920x1080");

    // The suffix promises a PNG but the bytes are none, so this file exists and fails on content,
    // while absent.png fails on opening.
    const QString notImage = dir.filePath("notes.png");
    QFile file(notImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image at all");
    file.close();
    EXPECT_THROW(test::runTask(imageDimensionsText(notImage)), AppError);
    EXPECT_THROW(test::runTask(imageDimensionsText(dir.filePath("absent.png"))), AppError);
}
