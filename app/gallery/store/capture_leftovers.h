#pragma once
// Screenshot files that a capture cut off by a kill left behind: a capture reserves its file by
// creating it empty, and the screenshot tool fills it; until the gallery names it, a crash
// leaves it empty and nameless.

#include "gallery/store/gallery_item.h"

#include <QList>
#include <QString>

namespace gp {

struct CaptureLeftovers {
    int removed = 0;
    // Screenshot files with content that no item names: kept, since they may be the user's own.
    QStringList kept;
};

// Gallery items for the screenshot files among `kept` that are complete images: a kill between
// a received file's rename into place and the write of the list leaves such a file that no item
// names. Each item has a new id, the file's time of last change as its time and no source.
QList<GalleryItem> adoptableCaptures(const QString& storageFolder, const QStringList& kept);

// Removes, in the storage folder itself, the empty regular files with a capture's name
// ("Screenshot_YYYY-MM-DD_HH.MM.SS.png", or numbered "-n") that no item names, and nothing else.
// Links are never followed.
CaptureLeftovers removeCaptureLeftovers(const QString& storageFolder,
                                        const QList<GalleryItem>& items);

} // namespace gp
