#include "gallery/viewer/viewer_gallery_actions.h"

#include "foundation/app_error.h"

namespace gp {

namespace {
const GalleryItem& itemAt(const ImageViewerArgs& args, int index) {
    if (index < 0 || index >= args.items.size())
        throw AppError(QStringLiteral("There is no image at %1").arg(index));
    return args.items[index];
}

GalleryPredicate sameId(const QString& id) {
    return [id](const GalleryItem& item) { return item.id == id; };
}
} // namespace

QCoro::Task<> setTrashedAt(GalleryNotifier& gallery, ImageViewerArgs& args, int index,
                           bool restore, DateTime now) {
    const GalleryItem item = itemAt(args, index);
    UpdateGalleryItemsAction action{sameId(item.id), std::nullopt};
    if (!restore)
        action.whenDeleted = now.toUtc();
    co_await gallery.dispatch(std::move(action));
    // Only what the gallery took: a failed write leaves nothing to undo.
    args.removedItem = item;
    args.removedIndex = index;
    // The list may have changed while the write ran; the item is found again by its id.
    if (args.items.size() > 1) {
        for (qsizetype i = 0; i < args.items.size(); ++i) {
            if (args.items[i].id == item.id) {
                args.items.removeAt(i);
                break;
            }
        }
    }
}

QCoro::Task<int> undoTrashInViewer(GalleryNotifier& gallery, ImageViewerArgs& args) {
    if (args.removedIndex < 0 || !args.removedItem)
        co_return -2;
    const GalleryItem item = *args.removedItem;
    // g++ 12 [awaited-temporaries]
    AddGalleryItemAction add{item};
    co_await gallery.dispatch(std::move(add));
    const int index = int(std::min<qsizetype>(args.removedIndex, args.items.size()));
    // A list of one keeps its item through a trash, so the item may still be there.
    bool replaced = false;
    for (auto& shown : args.items) {
        if (shown.id == item.id) {
            shown = item;
            replaced = true;
        }
    }
    if (!replaced)
        args.items.insert(index, item);
    args.removedItem.reset();
    args.removedIndex = -1;
    co_return replaced ? int(args.items.indexOf(item)) : index;
}

QCoro::Task<> deleteItemForGood(GalleryNotifier& gallery, ImageViewerArgs& args, int index) {
    const GalleryItem item = itemAt(args, index);
    DeleteGalleryItemsAction remove{sameId(item.id)};
    co_await gallery.dispatch(std::move(remove));
    if (args.items.size() > 1) {
        for (qsizetype i = 0; i < args.items.size(); ++i) {
            if (args.items[i].id == item.id) {
                args.items.removeAt(i);
                break;
            }
        }
    }
}

} // namespace gp
