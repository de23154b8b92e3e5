// The gallery's stored list read and written, apart from the notifier: start-up and the fuzz
// targets read it without the rest of the store.

#include "gallery/store/gallery_notifier.h"

namespace gp {

QList<GalleryItem> loadGalleryItems(const GalleryPersistence& persistence,
                                    QStringList* unreadable) {
    QList<GalleryItem> items;
    for (const auto& text : persistence.getGalleryItemTexts()) {
        try {
            items.push_back(fromJsonText<GalleryItem>(text));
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
