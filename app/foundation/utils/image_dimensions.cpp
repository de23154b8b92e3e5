#include "foundation/utils/image_dimensions.h"

#include "foundation/app_error.h"

#include <QImageReader>

namespace gp {

namespace {
QString readDimensionsText(const QString& path) {
    // The reader (and its file) is released when this returns, also on failure.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid())
        throw AppError(QStringLiteral("Could not read the image size of %1: %2")
                           .arg(path, reader.errorString()));
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}
} // namespace

QCoro::Task<QString> imageDimensionsText(QString path) {
    co_return readDimensionsText(path);
}

} // namespace gp
