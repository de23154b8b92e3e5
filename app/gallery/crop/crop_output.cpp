/*
 * Decides the name and format a crop is saved under, and encodes its raw pixels in that format.
 * The format chosen from the extension by the first function is the one to pass to the second. The
 * encoder lets Qt read the pixels as a BMP and write the picture to memory, and a failure at
 * either end answers none.
 */
#include "gallery/crop/crop_output.h"

#include "foundation/models/enums.h"
#include "gallery/crop/bmp_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace gp {

namespace {
constexpr int kJpegQuality = 90;
}

CropOutput cropOutputFor(const QString& fileName) {
    const QString base = QFileInfo(fileName).fileName();
    const QString extension = fileExtensionOf(base);
    if (extension == QLatin1String("png"))
        return {CropFormat::png, fileName, false};
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return {CropFormat::jpeg, fileName, false};
    // For "sub/a.b.webp" the folder is "sub/" and the stem "a.b", giving "sub/a.b.jpg": only the
    // last dot's part is cut. A name without a dot is kept whole.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : fileName.left(slash + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? base : base.left(dot);
    return {CropFormat::jpeg, folder + stem + QStringLiteral(".jpg"), true};
}

std::optional<QByteArray> encodeCroppedImage(const QByteArray& pixels, int width, int height,
                                             bool opaque, CropFormat format) {
    QByteArray bmp = buildBmpFile(BmpSource{pixels, width, height, opaque});
    // The buffer reads these bytes in place, so they must outlive the reader.
    QBuffer in(&bmp);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "bmp");
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // An opaque picture is written without an alpha channel: a smaller PNG, and a JPEG has none.
    if (opaque || format == CropFormat::jpeg)
        image = image.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, format == CropFormat::png ? "png" : "jpeg");
    // The PNG encoder is lossless; the quality is the JPEG's.
    if (format == CropFormat::jpeg)
        writer.setQuality(kJpegQuality);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace gp
