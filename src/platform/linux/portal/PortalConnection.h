#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

// The way in to xdg-desktop-portal that every portal client here takes: the
// portal's unique bus name (the only sender whose answers and signals count),
// the application id registered with the host registry where the portal has
// one (once per connection, before any other call), and the version of the
// interface wanted. Every call is asynchronous.
class PortalConnection : public QObject {
    Q_OBJECT
public:
    static constexpr const char *portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *registryInterface = "org.freedesktop.host.portal.Registry";
    static constexpr const char *sessionInterface = "org.freedesktop.portal.Session";
    // The application id, the same as the .desktop file's name.
    static constexpr const char *appId = "app.wispel.Wispel";

    // `tag` opens this connection's diagnostic lines ("[GlobalShortcutsPortal]").
    PortalConnection(const QDBusConnection &bus, QString tag, QObject *parent);

    // Owner look-up, registration, version of `interface`: `done` gets the
    // version, 0 when there is no portal or it lacks the interface. `done`
    // is not called once this object is gone.
    void open(const QString &interface, std::function<void(uint version)> done);

    QDBusConnection &bus() { return m_bus; }
    // The portal's unique name as of the latest open; empty before.
    QString owner() const { return m_owner; }
    // Whether the host registry accepted the application id on this connection.
    bool isRegistered() const { return m_isRegistered; }

private:
    void registerApplication(std::function<void()> next);
    void readVersion(const QString &interface, std::function<void(uint)> done);

    QDBusConnection m_bus;
    QString m_tag;
    QString m_owner;
    bool m_isRegistered = false;
};
