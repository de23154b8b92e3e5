#pragma once
// Finds a view's item by objectName through both trees: QObject children and visual children
// (a Repeater's items are visual children only).

#include <QQuickItem>

namespace gp::test {

inline QObject* findIn(QObject* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    if (auto* item = qobject_cast<QQuickItem*>(from))
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findIn(child, name))
                return found;
    for (QObject* child : from->children())
        if (QObject* found = findIn(child, name))
            return found;
    return nullptr;
}

inline QQuickItem* findItemIn(QObject* from, const QString& name) {
    return qobject_cast<QQuickItem*>(findIn(from, name));
}

} // namespace gp::test
