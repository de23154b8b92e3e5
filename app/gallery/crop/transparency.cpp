#include "gallery/crop/transparency.h"

#include "foundation/app_error.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace gp {

bool hasTransparentPixels(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // No format given: the reader picks the decoder from the data. Its allocation limit stays,
    // so a small file claiming a huge size fails here instead of taking the memory.
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull() || !image.hasAlphaChannel())
        return false;
    const int sx = std::max(1, image.width() / 8);
    const int sy = std::max(1, image.height() / 8);
    for (int y = 0; y < image.height(); y += sy)
        for (int x = 0; x < image.width(); x += sx)
            // 16-bit alpha compares at its own depth; 8-bit alpha widens to it exactly.
            if (image.pixelColor(x, y).rgba64().alpha() != 0xFFFF)
                return true;
    return false;
}

BackgroundJob<bool> startTransparencyTest(const QString& path) {
    return BackgroundJob<bool>([path] { return hasTransparentPixels(path); });
}

} // namespace gp
