// The gallery's stored list read and written, apart from the notifier: start-up and the fuzz
// targets read it without the rest of the store.

#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "gallery/store/gallery_item_text.h"
#include "gallery/store/gallery_notifier.h"

#include <QSet>

namespace gp {

void StoredGalleryTexts::rememberRead(GalleryItem item, QString text) {
    m_read.emplace_back(std::move(item), std::move(text));
}

void StoredGalleryTexts::indexRead() {
    if (m_read.isEmpty())
        return;
    m_byId.reserve(m_byId.size() + m_read.size());
    for (auto& [item, text] : m_read) {
        const QString id = item.id;
        if (!m_byId.contains(id))
            m_byId.insert(id, {std::move(item), std::move(text)});
    }
    m_read = {};
}

void StoredGalleryTexts::remember(const GalleryItem& item, QString text) {
    indexRead();
    m_byId.insert(item.id, {item, std::move(text)});
}

QString StoredGalleryTexts::textOf(const GalleryItem& item) {
    indexRead();
    const auto found = m_byId.constFind(item.id);
    if (found != m_byId.constEnd() && found->first == item)
        return found->second;
    QString text = toJsonText(item);
    remember(item, text);
    return text;
}

void StoredGalleryTexts::keepOnly(const QList<GalleryItem>& items) {
    indexRead();
    // Most saves add or change an item: only a list that lost items is walked.
    if (m_byId.size() <= items.size())
        return;
    QSet<QString> ids;
    ids.reserve(items.size());
    for (const GalleryItem& item : items)
        ids.insert(item.id);
    for (auto it = m_byId.begin(); it != m_byId.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_byId.erase(it);
}

QList<GalleryItem> loadGalleryItems(const GalleryPersistence& persistence,
                                    QStringList* unreadable, StoredGalleryTexts* texts) {
    QList<GalleryItem> items;
    QSet<QString> seen;
    const QStringList stored = persistence.getGalleryItemTexts();
    items.reserve(stored.size());
    seen.reserve(stored.size());
    for (const auto& text : stored) {
        try {
            // The form this app writes is read directly; anything else by the general decoding.
            std::optional<GalleryItem> written = readWrittenGalleryItem(text);
            GalleryItem item = written ? std::move(*written) : fromJsonText<GalleryItem>(text);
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
            } else if (texts) {
                texts->rememberRead(item, text);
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
                               QStringList unreadable, StoredGalleryTexts* stored) {
    QStringList texts;
    texts.reserve(items.size() + unreadable.size());
    for (const auto& item : items)
        texts.push_back(stored ? stored->textOf(item) : toJsonText(item));
    if (stored)
        stored->keepOnly(items);
    // Entries this version cannot read stay at the end (the oldest place of the list).
    texts.append(unreadable);
    co_await persistence.storeGalleryItemTexts(std::move(texts));
}

} // namespace gp
