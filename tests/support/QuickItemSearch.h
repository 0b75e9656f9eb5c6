#pragma once

#include <QQuickItem>

// Finds an item by object name in the item tree. Items a Repeater or a
// Loader creates are children in the item tree only, so QObject::findChild
// does not reach them.
inline QQuickItem *findQuickItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findQuickItem(child, name))
            return found;
    }
    return nullptr;
}
