#include "gallery/store/pending_deletes.h"

#include "gallery/store/gallery_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace gp {

namespace {

constexpr QLatin1String kPendingPrefix(".deleting-");

void finishIn(const QString& folder, const QSet<QString>& named, PendingDeletes& result) {
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            finishIn(entry.filePath(), named, result);
            continue;
        }
        const QString name = entry.fileName();
        if (!entry.isFile() || !name.startsWith(kPendingPrefix) || name.size() == kPendingPrefix.size())
            continue;
        const QString path = QDir::cleanPath(entry.filePath());
        if (named.contains(path))
            continue;
        const QString original =
            QDir::cleanPath(folder + QLatin1Char('/') + name.mid(kPendingPrefix.size()));
        if (named.contains(original) && !QFileInfo::exists(original)) {
            if (std::rename(QFile::encodeName(path).constData(),
                            QFile::encodeName(original).constData()) == 0)
                ++result.restored;
        } else if (QFile::remove(path)) {
            ++result.removed;
        }
    }
}

} // namespace

QString pendingDeletePath(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + kPendingPrefix + info.fileName();
}

PendingDeletes finishPendingDeletes(const QString& storageFolder, const QList<GalleryItem>& items) {
    PendingDeletes result;
    // A relative or empty folder would be the working directory's.
    if (storageFolder.isEmpty() || QDir::isRelativePath(storageFolder))
        return result;
    QSet<QString> named;
    for (const QString& path : galleryItemPaths(storageFolder, items))
        named.insert(QDir::cleanPath(path));
    finishIn(storageFolder, named, result);
    return result;
}

} // namespace gp
