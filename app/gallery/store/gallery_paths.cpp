#include "gallery/store/gallery_paths.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "gallery/store/gallery_notifier.h"

namespace gp {

QString galleryItemPath(const QString& storageFolder, const GalleryItem& item) {
    const QString& name = item.fileName;
    bool confined = !name.isEmpty() && !name.startsWith(QLatin1Char('/')) &&
                    !name.contains(QChar(u'\0'));
    if (confined) {
        for (const auto& part : name.split(QLatin1Char('/')))
            if (part == QLatin1String(".."))
                confined = false;
    }
    if (!confined)
        throw AppError(QStringLiteral("Gallery file name outside the storage folder: %1").arg(name));
    QString folder = storageFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + name;
}

QSet<QString> galleryItemPaths(const QString& storageFolder, const QList<GalleryItem>& items) {
    QSet<QString> paths;
    for (const auto& item : items) {
        try {
            paths.insert(galleryItemPath(storageFolder, item));
        } catch (const AppError& e) {
            // An item whose name leaves the storage folder has no file of ours to count.
            Logger::get(QStringLiteral("Gallery")).warning(e.message());
        }
    }
    return paths;
}

} // namespace gp
