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

namespace {

// Reads the header, refuses what the allocation limit would, and decodes at the size that
// `target` chooses from the file's own (after its orientation).
template <typename Target>
DecodedImage decodeImageAt(const QString& path, Target target) {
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
    const QSize scaled = target(size);
    if (scaled != size)
        reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        return {{}, reader.errorString()};
    return {withoutUnusedAlpha(std::move(image)), {}};
}

} // namespace

DecodedImage decodeImageFile(const QString& path, int width) {
    return decodeImageAt(path, [width](QSize size) {
        if (width > 0 && size.width() > width)
            return QSize(width, qMax(1, int(qint64(size.height()) * width / size.width())));
        return size;
    });
}

QSize fittedPictureSize(QSize size, QSize box) {
    if (size.isEmpty() || box.isEmpty() ||
        (size.width() <= box.width() && size.height() <= box.height()))
        return size;
    // The side that limits the scale gets the box's length; the other keeps the proportion.
    if (qint64(size.width()) * box.height() >= qint64(size.height()) * box.width())
        return QSize(box.width(),
                     qMax(1, int(qint64(size.height()) * box.width() / size.width())));
    return QSize(qMax(1, int(qint64(size.width()) * box.height() / size.height())),
                 box.height());
}

DecodedImage decodeImageFitting(const QString& path, QSize box) {
    return decodeImageAt(path, [box](QSize size) { return fittedPictureSize(size, box); });
}

} // namespace gp
