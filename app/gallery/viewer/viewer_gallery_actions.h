#pragma once
// The viewer's changes to the gallery, each on the viewer's own list as well. A gallery action
// that fails (the preferences write) throws, and the viewer's list and undo memory are left as
// they were.

#include "gallery/store/gallery_notifier.h"
#include "gallery/viewer/image_viewer_args.h"

#include <QCoro/QCoroTask>

namespace gp {

// Moves the item at `index` to the trash (restore: back out of it), remembers it for undo and,
// while other items remain, takes it out of the viewer's list.
QCoro::Task<> setTrashedAt(GalleryNotifier& gallery, ImageViewerArgs& args, int index, bool restore,
                           DateTime now = DateTime::now());

// Puts the remembered item back as it was before the last trash or restore, in the gallery and
// in the viewer's list, and answers where it went in the list; -2 when nothing is remembered.
// The place is the remembered index, or the end when the list has since become shorter.
QCoro::Task<int> undoTrashInViewer(GalleryNotifier& gallery, ImageViewerArgs& args);

// Deletes the item at `index` for good, with its file; while other items remain it leaves the
// viewer's list.
QCoro::Task<> deleteItemForGood(GalleryNotifier& gallery, ImageViewerArgs& args, int index);

} // namespace gp
