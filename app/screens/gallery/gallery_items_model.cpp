/*
 * The shown items and their selection marks are held as a list model that is brought up to date by
 * comparing ids. An update removes the rows that left, then checks whether the remaining ones kept
 * their order. If not, the whole list is reset; otherwise new rows are inserted and changed ones
 * announced in place. Views thus keep their cells wherever possible.
 */
#include "screens/gallery/gallery_items_model.h"

#include "gallery/images/gallery_image_provider.h"

#include <utility>

namespace gp {

int GalleryItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant GalleryItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const GalleryItem& item = m_items[index.row()];
    switch (role) {
    case IdRole:
        return item.id;
    case FileNameRole:
    case Qt::DisplayRole:
        // Keeps the part after the last slash: "a/b.jpg" shows as "b.jpg".
        return item.fileName.section(QLatin1Char('/'), -1);
    case ImageRole:
        return galleryImageUrl(item);
    case SelectedRole:
        return m_selected.contains(item.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> GalleryItemsModel::roleNames() const {
    return {{IdRole, "itemId"},
            {FileNameRole, "fileName"},
            {ImageRole, "image"},
            {SelectedRole, "selected"}};
}

void GalleryItemsModel::update(const QList<GalleryItem>& items, const QSet<QString>& selected) {
    // Taken before anything changes, so countChanged comes at most once for an update, and not at
    // all when as many rows arrive as leave.
    const int before = count();
    QSet<QString> next;
    for (const GalleryItem& item : items)
        next.insert(item.id);
    // Rows that leave, in runs from the end.
    for (qsizetype row = m_items.size() - 1; row >= 0;) {
        if (next.contains(m_items[row].id)) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && !next.contains(m_items[first - 1].id))
            --first;
        beginRemoveRows({}, int(first), int(row));
        m_items.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // What stays must keep its order; a reordered list is laid out afresh.
    QList<QString> staying;
    for (const GalleryItem& item : items)
        for (const GalleryItem& current : std::as_const(m_items))
            if (current.id == item.id) {
                staying << item.id;
                break;
            }
    // `staying` lists the kept ids in their new order, so comparing it with m_items reveals a
    // move. An id repeated on one side alone makes the sizes differ and also leads to the reset.
    bool sameOrder = staying.size() == m_items.size();
    for (qsizetype i = 0; sameOrder && i < staying.size(); ++i)
        sameOrder = staying[i] == m_items[i].id;
    if (!sameOrder) {
        beginResetModel();
        m_items = items;
        m_selected = selected;
        endResetModel();
        if (count() != before)
            emit countChanged();
        return;
    }
    // Rows that arrive, in runs, and rows whose item or mark changed. What stays is now in
    // the order of `items`, so a row is either the next staying one or a new one.
    QSet<QString> present;
    for (const GalleryItem& item : std::as_const(m_items))
        present.insert(item.id);
    // The marks are replaced before any row is announced, because a view answering dataChanged or
    // an insertion reads the mark through data() at once. The old set is kept to find which marks
    // changed.
    const QSet<QString> previous = std::exchange(m_selected, selected);
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (present.contains(items[row].id)) {
            const bool wasSelected = previous.contains(items[row].id);
            const bool isSelected = selected.contains(items[row].id);
            // Rows before this one already match `items`, which is why the same index fits both
            // lists.
            if (m_items[row] != items[row] || wasSelected != isSelected) {
                m_items[row] = items[row];
                emit dataChanged(index(int(row)), index(int(row)));
            }
            continue;
        }
        qsizetype last = row;
        while (last + 1 < items.size() && !present.contains(items[last + 1].id))
            ++last;
        // With A, D held and A, B, C, D wanted, rows 1 to 2 are inserted as one run; the loop then
        // goes on at row 3, where D now stands.
        beginInsertRows({}, int(row), int(last));
        for (qsizetype i = row; i <= last; ++i)
            m_items.insert(i, items[i]);
        endInsertRows();
        row = last;
    }
    if (count() != before)
        emit countChanged();
}

} // namespace gp
