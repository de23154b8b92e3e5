#pragma once
// The working copy behind a reorderable list: the items it shows, moved at once when a row is
// dropped, and replaced whenever its owner hands it a different list. The owner hears each
// move as (from, to), with `to` already the item's final index.

#include <QObject>
#include <QVariantList>

namespace gp {

// The drop slot of a row dragged by `dy` from `from` in a list of `count` rows `rowHeight`
// high: the number of rows whose middle lies above the dragged row's middle, so it counts the
// slots before the move (0..count).
int reorderDropSlot(int from, double dy, double rowHeight, int count);
// The final index of an item taken from `from` and put before slot `slot` of the old list.
int reorderTargetIndex(int from, int slot);

class ReorderableItems : public QObject {
    Q_OBJECT
    // The owner's list; setting a different one replaces the working copy.
    Q_PROPERTY(QVariantList source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    // What the list shows.
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged FINAL)

public:
    using QObject::QObject;

    QVariantList source() const { return m_source; }
    void setSource(const QVariantList& source);
    QVariantList items() const { return m_items; }

    Q_INVOKABLE int dropSlot(int from, double dy, double rowHeight) const {
        return reorderDropSlot(from, dy, rowHeight, int(m_items.size()));
    }
    // A row dropped at the slot: moves it in the working copy and reports the move; nothing
    // for a drop where it was or outside the list.
    Q_INVOKABLE void drop(int from, int slot);

signals:
    void sourceChanged();
    void itemsChanged();
    void moved(int from, int to);

private:
    QVariantList m_source;
    QVariantList m_items;
};

} // namespace gp
