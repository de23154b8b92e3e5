/*
 * A flat item list is presented as a table by arithmetic on rows and columns; no item is stored
 * here. The items model's signals drive the changes: a reset is passed on as a reset, while
 * insertions and removals first adjust the row count at the table's end and then announce the
 * changed cells. m_rows is what views have been told, so it may change only between the matching
 * begin and end calls.
 */
#include "screens/gallery/gallery_grid_model.h"

#include "screens/gallery/gallery_items_model.h"

#include <QUrl>

#include <algorithm>

namespace gp {

// The items model is held by reference and must outlive this one. m_rows is declared after m_items
// and m_columns, so rowsFor already finds both set, with one column.
GalleryGridModel::GalleryGridModel(GalleryItemsModel& items, QObject* parent)
    : QAbstractTableModel(parent), m_items(items), m_rows(rowsFor(items.count())) {
    // The table's reset opens and closes with the items' own, so views don't read cells while the
    // list is being replaced.
    connect(&m_items, &QAbstractItemModel::modelAboutToBeReset, this,
            &GalleryGridModel::beginResetModel);
    connect(&m_items, &QAbstractItemModel::modelReset, this, [this] {
        m_rows = rowsFor(m_items.count());
        endResetModel();
    });
    connect(&m_items, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) { itemsShifted(first); });
    connect(&m_items, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int) { itemsShifted(first); });
    connect(&m_items, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                cellsChanged(from.row(), to.row());
            });
    // A move never happens (a reordered list is reset), but it would shift items as well.
    connect(&m_items, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int first, int, const QModelIndex&, int destination) {
                itemsShifted(std::min(first, destination));
            });
}

// Rounds up so that a partly filled row counts: 7 items in 3 columns give 9 / 3 = 3 rows, and no
// items give 2 / 3 = 0.
int GalleryGridModel::rowsFor(int count) const {
    return (count + m_columns - 1) / m_columns;
}

int GalleryGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int GalleryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

int GalleryGridModel::itemIndex(int row, int column) const {
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return -1;
    // With 3 columns, row 1 column 0 shows item 3, or item 5 when mirrored; fillers then stand at
    // the left of the last row.
    const int item = row * m_columns + (m_mirrored ? m_columns - 1 - column : column);
    return item < m_items.count() ? item : -1;
}

QVariant GalleryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int item = itemIndex(index.row(), index.column());
    // Answered before the filler case, so a filler reports -1 here and not an empty string.
    if (role == ItemIndexRole)
        return item;
    if (item < 0) {
        // A filler answers every role with an empty value of its type, so the cell's
        // properties stay valid.
        switch (role) {
        case GalleryItemsModel::SelectedRole:
            return false;
        case GalleryItemsModel::ImageRole:
            return QUrl();
        default:
            return QString();
        }
    }
    return m_items.data(m_items.index(item), role);
}

QHash<int, QByteArray> GalleryGridModel::roleNames() const {
    // A table view gives its cells "row", "column", "index", "current" and "selected" of its
    // own: the items' mark is "marked" here.
    QHash<int, QByteArray> names = m_items.roleNames();
    names[GalleryItemsModel::SelectedRole] = "marked";
    names[ItemIndexRole] = "itemIndex";
    return names;
}

void GalleryGridModel::setColumns(int columns) {
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    // Another column count puts items in other cells and changes the table's width, so nothing can
    // be kept.
    beginResetModel();
    m_columns = columns;
    m_rows = rowsFor(m_items.count());
    endResetModel();
    emit columnsChanged();
}

void GalleryGridModel::setMirrored(bool mirrored) {
    if (mirrored == m_mirrored)
        return;
    m_mirrored = mirrored;
    // Mirroring changes what cells show but not their number, so no reset is needed. An empty
    // table has no valid corner to announce.
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
    emit mirroredChanged();
}

// With 3 columns, going from 7 items to 6 by removing item 1 drops row 2, then announces rows 0
// and 1. The row change must come first, as the cells are announced within the new bounds.
void GalleryGridModel::itemsShifted(int first) {
    const int rows = rowsFor(m_items.count());
    if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    } else if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    cellsChanged(first, m_rows * m_columns - 1);
}

void GalleryGridModel::cellsChanged(int firstItem, int lastItem) {
    const int firstRow = std::max(0, firstItem) / m_columns;
    const int lastRow = std::min(m_rows - 1, lastItem / m_columns);
    // Nothing is left to announce when the items removed were the whole last row, or when the
    // table is now empty.
    if (firstRow > lastRow)
        return;
    emit dataChanged(index(firstRow, 0), index(lastRow, m_columns - 1));
}

} // namespace gp
