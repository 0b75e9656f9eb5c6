#include "DbusNotificationPoster.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

DbusNotificationPoster::DbusNotificationPoster()
    : m_bus(QDBusConnection::sessionBus())
{
}

DbusNotificationPoster::DbusNotificationPoster(const QDBusConnection &bus)
    : m_bus(bus)
{
}

void DbusNotificationPoster::post(const QString &title, const QString &body)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
    // replaces_id 0 asks for a new notification each time, -1 lets the daemon
    // choose how long it stays.
    call << QString::fromUtf8(appName) << uint(0) << QString() << title << body << QStringList() << QVariantMap()
         << int(-1);
    // Sent without waiting: a daemon started on demand by the bus, a stuck one
    // or none at all never holds up the caller. The answer is not needed.
    m_bus.asyncCall(call, callTimeoutMs);
}
