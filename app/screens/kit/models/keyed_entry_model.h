#pragma once
// A list model of entries (maps with a "key") for a Repeater or ListView: a new list whose keys
// are the same in the same order only changes the rows' values, so each delegate keeps its
// identity (and a press it holds) while a row's values change; rows come and go one by one when
// keys are added or removed, and a reordered list is laid out anew.

#include <QAbstractListModel>
#include <QVariantList>

namespace gp {

class KeyedEntryModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)

public:
    // The one role: the entry's map, as "entry".
    static constexpr int kEntryRole = Qt::UserRole + 1;

    explicit KeyedEntryModel(QObject* parent = nullptr);

    void setEntries(const QVariantList& entries);
    const QVariantList& entries() const { return m_entries; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QVariantList m_entries;
};

} // namespace gp
