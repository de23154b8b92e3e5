#pragma once
// The shown items of the gallery page as a list model whose rows change in place: items that
// leave are removed, new ones inserted and changed ones updated, so the grid keeps its scroll
// position and the pictures of the cells that stay.

#include "gallery/store/gallery_item.h"

#include <QAbstractListModel>
#include <QSet>

namespace gp {

class GalleryItemsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FileNameRole,
        // "image://gallery/<id>/<version>"
        ImageRole,
        SelectedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows to `items` with the least change; `selected` marks rows.
    void update(const QList<GalleryItem>& items, const QSet<QString>& selected);
    const QList<GalleryItem>& items() const { return m_items; }
    int count() const { return int(m_items.size()); }

signals:
    void countChanged();

private:
    QList<GalleryItem> m_items;
    QSet<QString> m_selected;
};

} // namespace gp
