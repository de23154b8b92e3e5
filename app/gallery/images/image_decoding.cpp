// One image file decoded for the views, apart from the provider that runs it on its pool.

#include "gallery/images/gallery_image_provider.h"

#include <QImageReader>

namespace gp {

namespace {

// Many screenshots carry an alpha channel with every pixel opaque; as an opaque picture such a
// thumbnail is drawn without blending and hides what lies behind it.
QImage withoutUnusedAlpha(QImage image) {
    if (!image.hasAlphaChannel())
        return image;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return image;
    }
    return argb.convertToFormat(QImage::Format_RGB32);
}

} // namespace

DecodedImage decodeImageFile(const QString& path, int width) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {{}, reader.errorString()};
    // The same bound the reader applies to the image it allocates, checked before anything
    // is allocated: 4 bytes per pixel, the limit counted in MiB.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && qint64(size.width()) * size.height() * 4 > limit)
        return {{},
                QStringLiteral("The image's size %1x%2 exceeds the decoding limit")
                    .arg(size.width())
                    .arg(size.height())};
    if (width > 0 && size.width() > width)
        reader.setScaledSize(
            QSize(width, qMax(1, int(qint64(size.height()) * width / size.width()))));
    QImage image = reader.read();
    if (image.isNull())
        return {{}, reader.errorString()};
    return {withoutUnusedAlpha(std::move(image)), {}};
}

} // namespace gp
