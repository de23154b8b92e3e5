/*
 * Works out where a dragged row lands and applies the move to the working copy, leaving the source
 * as it was.
 */
#include "screens/kit/controls/reorderable_items.h"

#include <algorithm>
#include <cmath>

namespace gp {

int reorderDropSlot(int from, double dy, double rowHeight, int count) {
    if (count <= 0 || !(rowHeight > 0) || !std::isfinite(dy))
        return from;
    // With rows 40 high, row 1 dragged by 50 has its middle at 110, past 20, 60 and 100: slot 3.
    const double middle = (from + 0.5) * rowHeight + dy;
    int slot = 0;
    while (slot < count && (slot + 0.5) * rowHeight < middle)
        ++slot;
    return slot;
}

int reorderTargetIndex(int from, int slot) {
    // Taking the item out shifts later slots down: from 1, slot 3 gives 2, while slots 1 and 2
    // give 1.
    return from < slot ? slot - 1 : slot;
}

void ReorderableItems::setSource(const QVariantList& source) {
    if (source == m_source)
        return;
    m_source = source;
    m_items = source;
    emit sourceChanged();
    emit itemsChanged();
}

void ReorderableItems::drop(int from, int slot) {
    const int count = int(m_items.size());
    if (from < 0 || from >= count || slot < 0 || slot > count)
        return;
    const int to = reorderTargetIndex(from, slot);
    if (to == from)
        return;
    m_items.move(from, to);
    emit itemsChanged();
    emit moved(from, to);
}

} // namespace gp
