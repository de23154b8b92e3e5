#pragma once
// The shown items laid out as the grid's table: row r, column c shows item r * columns + c (from
// the right when the reading direction mirrors the view). A table view reuses the cells that
// scroll out for the rows that scroll in, where a grid view of the same items makes every cell
// anew. Cells past the last item in the last row are fillers with an item index of -1.
//
// The items' changes come through as the cells they touch: an item inserted or removed shifts
// the items after it, so every cell from its row to the end changes in place, and only the
// last row comes or goes. The cells that stay keep their place and the scroll position holds.

#include <QAbstractTableModel>

namespace gp {

class GalleryItemsModel;

class GalleryGridModel : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged FINAL)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged FINAL)
public:
    enum Role {
        // The item's row in the shown items; -1 for a filler.
        ItemIndexRole = Qt::UserRole + 100,
    };

    explicit GalleryGridModel(GalleryItemsModel& items, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int columns() const { return m_columns; }
    void setColumns(int columns);
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);

    // The shown item in a cell, or -1.
    int itemIndex(int row, int column) const;

signals:
    void columnsChanged();
    void mirroredChanged();

private:
    int rowsFor(int count) const;
    // Items came or went at `first`: the last row follows the count, and every cell from
    // `first` on changes.
    void itemsShifted(int first);
    void cellsChanged(int firstItem, int lastItem);

    GalleryItemsModel& m_items;
    int m_columns = 1;
    bool m_mirrored = false;
    // The table's rows as last announced; the items' count may already differ inside a change.
    int m_rows = 0;
};

} // namespace gp
