#include "gallery/store/capture_leftovers.h"

#include "gallery/store/gallery_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace gp
