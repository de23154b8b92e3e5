// The gallery's stored list read and written, apart from the notifier: start-up and the fuzz
// targets read it without the rest of the store.

#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "gallery/store/gallery_notifier.h"

#include <QSet>

namespace gp {

QList<GalleryItem> loadGalleryItems(const GalleryPersistence& persistence,
                                    QStringList* unreadable) {
    QList<GalleryItem> items;
    QSet<QString> seen;
    for (const auto& text : persistence.getGalleryItemTexts()) {
        try {
            GalleryItem item = fromJsonText<GalleryItem>(text);
            // Every action finds its items by id: two entries with one id would be trashed or
            // deleted, files and all, by an action meant for one. A later one gets an id of its
            // own, stored with the next write of the list.
            if (seen.contains(item.id)) {
                const QString renamed = newRandomId();
                Logger::get(QStringLiteral("Gallery"))
                    .warning(QStringLiteral("Gallery item %1 (%2) has the id of an earlier item; "
                                            "it is now %3")
                                 .arg(item.id, item.fileName, renamed));
                item.id = renamed;
            }
            seen.insert(item.id);
            items.push_back(std::move(item));
        } catch (const MappingError&) {
            if (unreadable)
                unreadable->push_back(text);
        }
    }
    return items;
}

QCoro::Task<> saveGalleryItems(GalleryPersistence& persistence, QList<GalleryItem> items,
                               QStringList unreadable) {
    QStringList texts;
    texts.reserve(items.size() + unreadable.size());
    for (const auto& item : items)
        texts.push_back(toJsonText(item));
    // Entries this version cannot read stay at the end (the oldest place of the list).
    texts.append(unreadable);
    co_await persistence.storeGalleryItemTexts(std::move(texts));
}

} // namespace gp
