#include "gallery/store/pending_deletes.h"

#include "foundation/files/folder_entries.h"
#include "gallery/store/gallery_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace gp {

namespace {

constexpr QLatin1String kPendingPrefix(".deleting-");

// The hidden files of deletions in `folder` and its sub-folders, as "<folder>/<name>". Only
// those names are looked at: a folder of thousands of screenshots costs no text and no look at
// the disk for each.
void findPending(const QString& folder, QStringList& found) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    forEachFolderEntry(folder, [&](const char* name, FolderEntryKind kind) {
        if (kind == FolderEntryKind::folder)
            findPending(prefix + QFile::decodeName(name), found);
        else if (kind == FolderEntryKind::file &&
                 std::strncmp(name, kPendingPrefix.data(), kPendingPrefix.size()) == 0 &&
                 std::strlen(name) > std::size_t(kPendingPrefix.size()))
            found << prefix + QFile::decodeName(name);
    });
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
    QStringList pending;
    findPending(storageFolder, pending);
    if (pending.isEmpty())
        return result;
    const QSet<QString> named = cleanGalleryItemPaths(storageFolder, items);
    for (const QString& found : pending) {
        const QString path = QDir::cleanPath(found);
        if (named.contains(path))
            continue;
        const QFileInfo info(path);
        const QString original = QDir::cleanPath(info.path() + QLatin1Char('/') +
                                                 info.fileName().mid(kPendingPrefix.size()));
        if (named.contains(original) && !QFileInfo::exists(original)) {
            if (std::rename(QFile::encodeName(path).constData(),
                            QFile::encodeName(original).constData()) == 0)
                ++result.restored;
        } else if (QFile::remove(path)) {
            ++result.removed;
        }
    }
    return result;
}

} // namespace gp
