#include "gallery/store/capture_leftovers.h"

#include "foundation/app_error.h"
#include "foundation/files/folder_entries.h"
#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "gallery/store/gallery_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <cstring>

namespace gp {

namespace {
// The names of the items' files that lie directly in the storage folder (`folder`, clean and
// ending in "/"). A plain name is its own; only other names are joined and cleaned.
QSet<QString> topLevelItemNames(const QString& storageFolder, const QString& folder,
                                const QList<GalleryItem>& items) {
    QSet<QString> names;
    names.reserve(items.size());
    for (const GalleryItem& item : items) {
        const QString& name = item.fileName;
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0')) &&
            name != QLatin1String(".") && name != QLatin1String("..")) {
            names.insert(name);
            continue;
        }
        try {
            const QString path = QDir::cleanPath(galleryItemPath(storageFolder, item));
            if (path.startsWith(folder) && path.indexOf(QLatin1Char('/'), folder.size()) < 0)
                names.insert(path.mid(folder.size()));
        } catch (const AppError& e) {
            // An item whose name leaves the storage folder has no file of ours to count.
            Logger::get(QStringLiteral("Gallery")).warning(e.message());
        }
    }
    return names;
}
} // namespace

CaptureLeftovers removeCaptureLeftovers(const QString& storageFolder,
                                        const QList<GalleryItem>& items) {
    CaptureLeftovers result;
    // A relative or empty folder would be the working directory's.
    if (storageFolder.isEmpty() || QDir::isRelativePath(storageFolder))
        return result;
    static const QRegularExpression captureName(QStringLiteral(
        "^Screenshot_\\d{4}-\\d{2}-\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}(-\\d+)?\\.png$"));
    QString folder = QDir::cleanPath(storageFolder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QSet<QString> named = topLevelItemNames(storageFolder, folder, items);
    // Only capture names that no item names are looked at: of a folder of thousands of listed
    // screenshots, each costs a text and a set look-up, no look at the disk.
    QStringList unlisted;
    forEachFolderEntry(storageFolder, [&](const char* name, FolderEntryKind kind) {
        if (kind != FolderEntryKind::file || std::strncmp(name, "Screenshot_", 11) != 0)
            return;
        const QString fileName = QFile::decodeName(name);
        if (!named.contains(fileName) && captureName.match(fileName).hasMatch())
            unlisted << fileName;
    });
    for (const QString& name : unlisted) {
        const QFileInfo entry(folder + name);
        if (entry.isSymLink() || !entry.isFile())
            continue;
        if (entry.size() > 0)
            result.kept << name;
        else if (QFile::remove(entry.filePath()))
            ++result.removed;
    }
    result.kept.sort();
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
