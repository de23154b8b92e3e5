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

#include "foundation/i18n/locale_settings.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickWindow>

namespace gp::test {

// <name>-rtl.png: the window in Arabic (mirrored), light; English again afterwards.
inline void saveRightToLeftPng(QQuickWindow& window, const QString& name) {
    runTask(localeSettings().setAppLocale(AppLocale::ar));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QString dir = buildDir() + "/test-output";
    QDir().mkpath(dir);
    window.grabWindow().save(dir + "/" + name + "-rtl.png");
    runTask(localeSettings().setAppLocale(AppLocale::en));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace gp::test
