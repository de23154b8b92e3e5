/*
 * Brings the list to new entries by single row changes where it can. setEntries works on keys in
 * three steps: it removes rows whose key is gone, resets the model if the surviving rows changed
 * order, and otherwise walks the new list, inserting or updating row by row. The walk relies on
 * the first two steps, since it can't move a row.
 */
#include "screens/kit/models/keyed_entry_model.h"

#include <QVariantMap>

namespace gp {

namespace {

QVariant keyOf(const QVariant& entry) {
    return entry.toMap().value(QStringLiteral("key"));
}

QVariantList keysOf(const QVariantList& entries) {
    QVariantList keys;
    keys.reserve(entries.size());
    for (const QVariant& entry : entries)
        keys << keyOf(entry);
    return keys;
}

} // namespace

KeyedEntryModel::KeyedEntryModel(QObject* parent) : QAbstractListModel(parent) {}

void KeyedEntryModel::setEntries(const QVariantList& entries) {
    const QVariantList newKeys = keysOf(entries);
    // Taken before the removals, so that both exits compare with the count the views last heard
    // of.
    const int before = int(m_entries.size());

    // Rows whose key has gone leave, from the bottom up.
    for (int row = int(m_entries.size()) - 1; row >= 0; --row) {
        // Removing from the bottom leaves the rows still to be checked at their indexes.
        if (!newKeys.contains(keyOf(m_entries[row]))) {
            beginRemoveRows({}, row, row);
            m_entries.removeAt(row);
            endRemoveRows();
        }
    }
    // The rows that stay must keep their order, else the list is laid out anew.
    QVariantList kept;
    for (const QVariant& key : newKeys)
        if (keysOf(m_entries).contains(key))
            kept << key;
    // Old keys a, b, c and new keys c, a: b has been removed, kept is c, a but the rows are a, c,
    // so the model resets.
    if (kept != keysOf(m_entries)) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
        if (int(m_entries.size()) != before)
            emit countChanged();
        return;
    }
    // New keys come in at their places; every row then takes its new values.
    for (int row = 0; row < int(entries.size()); ++row) {
        // Old keys a, c and new keys a, b, c: row 1 holds c, so b goes in there and c shifts to
        // row 2, where it matches.
        if (row >= int(m_entries.size()) || keyOf(m_entries[row]) != newKeys[row]) {
            beginInsertRows({}, row, row);
            m_entries.insert(row, entries[row]);
            endInsertRows();
        } else if (m_entries[row] != entries[row]) {
            m_entries[row] = entries[row];
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed, {kEntryRole});
        }
    }
    if (int(m_entries.size()) != before)
        emit countChanged();
}

int KeyedEntryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant KeyedEntryModel::data(const QModelIndex& index, int role) const {
    if (role != kEntryRole || !index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    return m_entries[index.row()];
}

QHash<int, QByteArray> KeyedEntryModel::roleNames() const {
    return {{kEntryRole, QByteArrayLiteral("entry")}};
}

} // namespace gp
