#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One entry of the GlobalShortcuts portal's shortcut lists (D-Bus type
// "(sa{sv})"): the application's id for the shortcut and its properties
// ("description", "preferred_trigger" when binding; "description",
// "trigger_description" in what the portal reports).
struct PortalShortcut {
    QString id;
    QVariantMap properties;

    // Registers the D-Bus marshalling of PortalShortcut and its list (once).
    static void registerDbusTypes();

    // The list carried by a D-Bus value (a result entry or a signal argument);
    // empty when the value is not such a list.
    static QList<PortalShortcut> listFrom(const QVariant &value);
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

Q_DECLARE_METATYPE(PortalShortcut)
