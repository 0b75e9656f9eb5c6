#include "PortalConnection.h"

#include "Diagnostics.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString kService = QString::fromLatin1(PortalConnection::portalService);
const QString kPath = QString::fromLatin1(PortalConnection::portalPath);

} // namespace

PortalConnection::PortalConnection(const QDBusConnection &bus, QString tag, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_tag(std::move(tag))
{
}

void PortalConnection::open(const QString &interface, std::function<void(uint)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << kService;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, interface, done = std::move(done)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QString> reply = *w;
                if (reply.isError() || reply.value().isEmpty()) {
                    done(0);
                    return;
                }
                m_owner = reply.value();
                registerApplication([this, interface, done] { readVersion(interface, done); });
            });
}

void PortalConnection::registerApplication(std::function<void()> next)
{
    // The host registry (newer portals) takes the application id; it must come
    // before any other portal call on this connection. Without a registry the
    // portal finds the id on its own: that is fine too.
    if (m_isRegistered) {
        next();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QString::fromLatin1(registryInterface),
                                                       QStringLiteral("Register"));
    call << QString::fromLatin1(appId) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, next = std::move(next)](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError() && w->error().message().contains(QLatin1String("already associated"))) {
            // Another portal client of this process registered the
            // connection first: the id is known to the portal all the same.
            m_isRegistered = true;
        } else if (w->isError()) {
            const QString name = w->error().name();
            if (name != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
                && name != QLatin1String("org.freedesktop.DBus.Error.UnknownInterface"))
                Diagnostics::print(m_tag + QStringLiteral(" Application id not registered: ") + name);
        } else {
            m_isRegistered = true;
            Diagnostics::print(m_tag + QStringLiteral(" Registered as ") + QString::fromLatin1(appId));
        }
        next();
    });
}

void PortalConnection::readVersion(const QString &interface, std::function<void(uint)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        done(reply.isError() ? 0 : reply.value().variant().toUInt());
    });
}
