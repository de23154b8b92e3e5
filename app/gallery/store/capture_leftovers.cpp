#include "gallery/store/capture_leftovers.h"

#include "foundation/ids/uuid.h"
#include "gallery/store/gallery_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

namespace gp {

CaptureLeftovers removeCaptureLeftovers(const QString& storageFolder,
                                        const QList<GalleryItem>& items) {
    CaptureLeftovers result;
    // A relative or empty folder would be the working directory's.
    if (storageFolder.isEmpty() || QDir::isRelativePath(storageFolder))
        return result;
    static const QRegularExpression captureName(QStringLiteral(
        "^Screenshot_\\d{4}-\\d{2}-\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}(-\\d+)?\\.png$"));
    QSet<QString> named;
    for (const QString& path : galleryItemPaths(storageFolder, items))
        named.insert(QDir::cleanPath(path));
    const QFileInfoList entries =
        QDir(storageFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() ||
            !captureName.match(entry.fileName()).hasMatch())
            continue;
        if (named.contains(QDir::cleanPath(storageFolder + QLatin1Char('/') + entry.fileName())))
            continue;
        if (entry.size() > 0)
            result.kept << entry.fileName();
        else if (QFile::remove(entry.filePath()))
            ++result.removed;
    }
    return result;
}

namespace {
// A PNG that its writer finished: it ends with the image-end chunk (length 0, "IEND", its CRC),
// and its header reads as an image.
bool isCompletePng(const QString& path) {
    static const QByteArray imageEnd = QByteArray::fromHex("0000000049454e44ae426082");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < imageEnd.size() ||
        !file.seek(file.size() - imageEnd.size()) || file.read(imageEnd.size()) != imageEnd)
        return false;
    file.close();
    QImageReader reader(path, "png");
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}
} // namespace

QList<GalleryItem> adoptableCaptures(const QString& storageFolder, const QStringList& kept) {
    QList<GalleryItem> items;
    for (const QString& name : kept) {
        const QString path = storageFolder + QLatin1Char('/') + name;
        if (!isCompletePng(path))
            continue;
        GalleryItem item;
        item.id = newRandomId();
        item.fileName = name;
        item.timestamp = DateTime::fromQDateTime(QFileInfo(path).lastModified().toUTC());
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace gp
