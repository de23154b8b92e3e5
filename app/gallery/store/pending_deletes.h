#pragma once
// Deleting an item's file for good in two steps around the write of the list: the file first
// goes to a hidden name beside it, and is removed only once the list without the item is
// written. A kill between the steps leaves a hidden file that the next start finishes: removed
// when the list no longer names its item, put back when it still does. So neither a deleted
// screenshot stays on the disk nor an item that is still listed loses its file.

#include "gallery/store/gallery_item.h"

#include <QList>
#include <QString>

namespace gp {

// "<folder>/.deleting-<name>" for the file at "<folder>/<name>".
QString pendingDeletePath(const QString& path);

struct PendingDeletes {
    int removed = 0;
    int restored = 0;
};

// Finishes, in `storageFolder` and its sub-folders, what deletions cut off by a kill left. A
// hidden file whose own name an item names is an item's file and stays as it is. Links are
// never followed.
PendingDeletes finishPendingDeletes(const QString& storageFolder, const QList<GalleryItem>& items);

} // namespace gp
