#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

// A stand-in for xdg-desktop-portal on a private bus: owns
// org.freedesktop.portal.Desktop on a connection of its own and answers the
// GlobalShortcuts and RemoteDesktop interfaces, the Request/Response pattern, sessions and the
// host registry as the real portal does, with switches for what a desktop may
// lack or answer. Lets tests send the portal's signals (and note every call).
// Lives on the thread that made it, like the client under test; every
// exchange is asynchronous, so both share one event loop.
class FakeDesktopPortal : public QDBusVirtualObject {
    Q_OBJECT
public:
    struct Options {
        bool globalShortcuts = true; // offers the GlobalShortcuts interface
        uint version = 2;
        bool registry = true; // offers org.freedesktop.host.portal.Registry
        uint createSessionResponse = 0;
        // CreateSession answered with this D-Bus error instead (as newer
        // portals refuse a caller without an application id).
        QString createSessionError;
        uint listShortcutsResponse = 0;
        uint bindShortcutsResponse = 0;
        // The desktop already has "pushToTalk" (ListShortcuts lists it) with
        // this trigger.
        bool alreadyBound = false;
        QString boundTrigger;
        // What BindShortcuts reports as the trigger; with bindsShortcut false
        // it binds nothing.
        bool bindsShortcut = true;
        QString triggerOnBind = QStringLiteral("Ctrl+Alt+Space");
        // Send a Response before the method's reply (a portal that answers at
        // once); otherwise right after it.
        bool responseBeforeReply = true;

        // The RemoteDesktop interface (keyboard sessions), off unless asked for.
        bool remoteDesktop = false;
        uint remoteDesktopVersion = 2;
        // The answer to Start: 1 is the user refusing in the consent dialog.
        uint startResponse = 0;
        // The devices Start grants (1 keyboard).
        uint grantedDevices = 1;
        // The restore token Start hands out (version 2 and later).
        QString restoreTokenOnStart = QStringLiteral("restore-token-1");
    };

    explicit FakeDesktopPortal(Options options);
    ~FakeDesktopPortal() override;

    // Connects to the bus at `address` and takes the portal's name.
    bool start(const QString &address);
    // Leaves the bus (the portal quits).
    void quit();

    QString uniqueName() const { return m_bus.baseService(); }
    QDBusConnection &bus() { return m_bus; }

    // Each call as "Interface.Method" (e.g. "GlobalShortcuts.CreateSession",
    // "Session.Close"), in order.
    QStringList calls() const { return m_calls; }
    QString sessionPath() const { return m_sessionPath; }
    QString registeredAppId() const { return m_registeredAppId; }
    // The properties "pushToTalk" was bound with.
    QVariantMap boundProperties() const { return m_boundProperties; }
    // The options of the latest RemoteDesktop.SelectDevices.
    QVariantMap selectedDevices() const { return m_selectedDevices; }
    // Each NotifyKeyboardKeycode as "<code>+" (pressed) or "<code>-" (released),
    // with the session it named.
    QStringList keycodes() const { return m_keycodes; }
    QStringList keycodeSessions() const { return m_keycodeSessions; }

    // Request paths the portal answered on; each the one the caller could predict.
    QStringList requestPaths() const { return m_requestPaths; }

    // The portal's signals for a session (ours by default).
    void sendActivated(const QString &id = QStringLiteral("pushToTalk"), const QString &session = {});
    void sendDeactivated(const QString &id = QStringLiteral("pushToTalk"), const QString &session = {});
    void sendShortcutsChanged(const QString &trigger, const QString &session = {});
    void closeSession();

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

private:
    bool handleRemoteDesktop(const QDBusMessage &message);
    void answerRequest(const QDBusMessage &call, const QVariantMap &options, uint response, const QVariantMap &results);
    void sendShortcutSignal(const QString &name, const QString &id, const QString &session);
    QString requestPathFor(const QDBusMessage &call, const QVariantMap &options) const;

    Options m_options;
    QDBusConnection m_bus;
    QString m_connectionName;
    QStringList m_calls;
    QStringList m_requestPaths;
    QString m_sessionPath;
    QString m_registeredAppId;
    QVariantMap m_boundProperties;
    QVariantMap m_selectedDevices;
    QStringList m_keycodes;
    QStringList m_keycodeSessions;
};
