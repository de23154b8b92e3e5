// An image file received from a peer, read as the viewer's size line, as the gallery's
// thumbnail and by the crop's transparency test: a small file never makes a large allocation
// (the fuzz run bounds each allocation).

#include "foundation/utils/image_dimensions.h"
#include "fuzz/fuzz_target.h"
#include "gallery/crop/transparency.h"
#include "gallery/images/gallery_image_provider.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QImageReader>

GP_FUZZ_TARGET(images) {
    if (size == 0)
        return 0;
    gp::fuzz::resetScratch();
    // The first byte picks the suffix: readers pick their decoder by content and by name.
    static const char* const suffixes[] = {".png", ".jpg", ".gif", ".bmp"};
    const QString path =
        gp::fuzz::scratchFolder() + QStringLiteral("/image") + QLatin1String(suffixes[data[0] % 4]);
    {
        QFile file(path);
        GP_FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(gp::fuzz::bytes(data + 1, size - 1));
    }
    try {
        const QString dimensions = gp::fuzz::finish(gp::imageDimensionsText(path));
        GP_FUZZ_CHECK(dimensions.contains(QLatin1Char('x')));
    } catch (const std::exception&) {
    }
    for (const int width : {0, 200}) {
        const gp::DecodedImage decoded = gp::decodeImageFile(path, width);
        // A header may claim another size than its frames have, so the picture is checked
        // itself: never more pixels than the reader's allocation limit.
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        GP_FUZZ_CHECK(qint64(decoded.image.width()) * decoded.image.height() * 4 <= limit);
        GP_FUZZ_CHECK(!decoded.image.isNull() || !decoded.error.isEmpty());
    }
    // Undecodable files are simply opaque; only an unreadable file may raise.
    (void)gp::hasTransparentPixels(path);
    return 0;
}
