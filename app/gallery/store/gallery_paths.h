#pragma once
// Where a gallery item's file lies. Every reader, mover and deleter of a gallery file goes
// through galleryItemPath, so a stored name can never reach outside the storage folder.

#include "gallery/store/gallery_item.h"

#include <QList>
#include <QSet>

namespace gp {

// The storage folder joined with the item's file name. Fails with an AppError when the name
// is empty, absolute or climbs out of the folder with "..".
QString galleryItemPath(const QString& storageFolder, const GalleryItem& item);

// The paths of every item's file in `storageFolder`, whether the file exists or not: a new
// file never takes one of them, or two items would share one file (and deleting one would
// delete the other's). Names that leave the folder are left out.
QSet<QString> galleryItemPaths(const QString& storageFolder, const QList<GalleryItem>& items);
// The same paths in their clean form (QDir::cleanPath), to compare with paths found on the disk.
QSet<QString> cleanGalleryItemPaths(const QString& storageFolder, const QList<GalleryItem>& items);

} // namespace gp
