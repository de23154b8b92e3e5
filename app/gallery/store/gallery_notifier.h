#pragma once
// The gallery's list of items, newest first, and the actions that change it. Actions run one
// after another, each on the list as the previous one left it, and publish their list only
// after it has been written (and, for a deletion, after the files were deleted).

#include "foundation/providers/notifier.h"
#include "foundation/providers/provider_container.h"
#include "foundation/providers/action_queue.h"
#include "gallery/store/gallery_item.h"
#include "gallery/store/gallery_persistence.h"

#include <QHash>

#include <functional>
#include <utility>

namespace gp {

using GalleryPredicate = std::function<bool(const GalleryItem&)>;

// Adds one item, or replaces the item with the same id in its place.
struct AddGalleryItemAction {
    GalleryItem item;
};

// Changes the item with that id as it stands when the action runs (not an older copy), in its
// place. An item that left the list meanwhile stays gone: nothing is added.
struct ReplaceGalleryItemAction {
    QString id;
    std::function<GalleryItem(GalleryItem)> change;
};

// Copies (or moves) files into `destination` and adds one item per file that arrived, before
// the current items, in input order. Files that cannot be named, copied or moved are left out.
struct AddFilesToGalleryAction {
    QString destination;
    QStringList paths;
    bool move = false;
};

// Moves the matching items to the trash (a time) or restores them (no time).
struct UpdateGalleryItemsAction {
    GalleryPredicate predicate;
    std::optional<DateTime> whenDeleted;
};

// Removes the matching items for good, with their files.
struct DeleteGalleryItemsAction {
    GalleryPredicate predicate;
};

// Each item's stored text with the item it stands for, by id, as the list was last read or
// written: a save encodes only the items that changed since, so a change of one item in a long
// gallery costs that item.
class StoredGalleryTexts {
public:
    // Items as read at start, with their texts: looked up only when the list is first written,
    // so a start with a long gallery does not pay for it.
    void rememberRead(GalleryItem item, QString text);
    void remember(const GalleryItem& item, QString text);
    // The stored text of `item` when it is unchanged, else its new encoding (remembered).
    QString textOf(const GalleryItem& item);
    // Forgets the items that are no longer in the list.
    void keepOnly(const QList<GalleryItem>& items);

private:
    void indexRead();

    QList<std::pair<GalleryItem, QString>> m_read;
    QHash<QString, std::pair<GalleryItem, QString>> m_byId;
};

// Decodes the stored list. Entries that are not a readable item are left out of the list and
// handed back in `unreadable`, so that a save can keep them instead of losing them. With `texts`,
// each item's stored text is remembered there.
QList<GalleryItem> loadGalleryItems(const GalleryPersistence& persistence,
                                    QStringList* unreadable = nullptr,
                                    StoredGalleryTexts* texts = nullptr);
// Writes the whole list; with `texts`, an item unchanged since it was read or written keeps its
// stored text, unencoded.
QCoro::Task<> saveGalleryItems(GalleryPersistence& persistence, QList<GalleryItem> items,
                               QStringList unreadable = {}, StoredGalleryTexts* texts = nullptr);

class GalleryNotifier : public StateNotifier<QList<GalleryItem>> {
public:
    using Clock = std::function<DateTime()>;

    // The persistence outlives the notifier (both live as long as the container).
    explicit GalleryNotifier(GalleryPersistence& persistence, Clock clock = &DateTime::now);

    QCoro::Task<> dispatch(AddGalleryItemAction action);
    QCoro::Task<> dispatch(AddFilesToGalleryAction action);
    // Answers the item as stored; none when no item had the id.
    QCoro::Task<std::optional<GalleryItem>> dispatch(ReplaceGalleryItemAction action);
    QCoro::Task<> dispatch(UpdateGalleryItemsAction action);
    QCoro::Task<> dispatch(DeleteGalleryItemsAction action);

    // Deletes what has lain in the trash for more than 30 days.
    QCoro::Task<> purgeOldTrash();

    static constexpr qint64 kTrashSeconds = 30LL * 24 * 60 * 60;

private:
    QCoro::Task<> addItem(GalleryItem item);
    QCoro::Task<> addFiles(AddFilesToGalleryAction action);
    QCoro::Task<std::optional<GalleryItem>> replaceItem(ReplaceGalleryItemAction action);
    QCoro::Task<> updateItems(UpdateGalleryItemsAction action);
    QCoro::Task<> deleteItems(DeleteGalleryItemsAction action);
    QCoro::Task<> saveAndPublish(QList<GalleryItem> items);

    GalleryPersistence& m_persistence;
    Clock m_clock;
    QStringList m_unreadable;
    StoredGalleryTexts m_texts;
    ActionQueue m_queue;
};

// The gallery's persistence: the app's preferences service.
struct GalleryPersistenceProvider {
    using Value = GalleryPersistence;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

// Made at start: screenshots that a kill left in the storage folder with no item are added.
struct GalleryProvider {
    using Value = GalleryNotifier;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
