#include "gallery/store/gallery_paths.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "gallery/store/gallery_notifier.h"

#include <QDir>

namespace gp {

QString galleryItemPath(const QString& storageFolder, const GalleryItem& item) {
    const QString& name = item.fileName;
    bool confined = !name.isEmpty() && !name.startsWith(QLatin1Char('/')) &&
                    !name.contains(QChar(u'\0'));
    // No part of the name is "..".
    if (confined)
        confined = name != QLatin1String("..") && !name.startsWith(QLatin1String("../")) &&
                   !name.endsWith(QLatin1String("/..")) && !name.contains(QLatin1String("/../"));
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

QSet<QString> cleanGalleryItemPaths(const QString& storageFolder, const QList<GalleryItem>& items) {
    QSet<QString> paths;
    paths.reserve(items.size());
    // The folder as galleryItemPath joins it, when that is its clean form.
    QString folder = QDir::cleanPath(storageFolder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    for (const auto& item : items) {
        try {
            const QString path = galleryItemPath(storageFolder, item);
            // A name as the app makes them is clean already; only the others are cleaned.
            const QString& name = item.fileName;
            const bool clean = !name.contains(QLatin1String("//")) &&
                               !name.startsWith(QLatin1String("./")) &&
                               !name.contains(QLatin1String("/./")) &&
                               !name.endsWith(QLatin1Char('/')) &&
                               !name.endsWith(QLatin1String("/.")) && name != QLatin1String(".") &&
                               path.size() == folder.size() + name.size() &&
                               path.startsWith(folder);
            paths.insert(clean ? path : QDir::cleanPath(path));
        } catch (const AppError& e) {
            // An item whose name leaves the storage folder has no file of ours to count.
            Logger::get(QStringLiteral("Gallery")).warning(e.message());
        }
    }
    return paths;
}

} // namespace gp
