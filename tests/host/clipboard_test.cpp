// The clipboard as another program sees it: a copied PNG read back with xclip, after the file
// itself is gone.

#include "platform/linux/clipboard_pasteboard.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace gp::host;

namespace {

// Runs xclip while this process keeps answering the clipboard's requests.
QByteArray readClipboard(const QString& target) {
    QProcess xclip;
    QSignalSpy finished(&xclip, &QProcess::finished);
    xclip.start("xclip", {"-selection", "clipboard", "-t", target, "-o"});
    if (!finished.wait(15000))
        return {};
    return xclip.readAllStandardOutput();
}

} // namespace

TEST(Clipboard, CopiedImageSurvivesItsFile) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X display";
    QTemporaryDir dir;
    const QString path = dir.path() + "/copy me.png";
    QImage image(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 11, 200 - x));
    ASSERT_TRUE(image.save(path, "PNG"));

    ClipboardPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.copyImageFile(path));
    QFile::remove(path);

    const QImage pasted = QImage::fromData(readClipboard("image/png"), "PNG");
    ASSERT_FALSE(pasted.isNull());
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32), image);
    EXPECT_EQ(QString::fromUtf8(readClipboard("text/uri-list")).trimmed(),
              QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));

    // No image in the file: nothing is copied.
    QFile text(dir.path() + "/notes.png");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    EXPECT_FALSE(pasteboard.copyImageFile(text.fileName()));
    EXPECT_FALSE(pasteboard.copyImageFile(dir.path() + "/missing.png"));
}
