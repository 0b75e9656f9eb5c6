#pragma once

#include "AppError.h"
#include "ISandboxKeyboardMonitor.h"

#include <QDBusConnection>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class PortalConnection;
class PortalRequest;
class QDBusMessage;
class QDBusServiceWatcher;

// The push-to-talk trigger through the desktop's global shortcuts
// (xdg-desktop-portal, org.freedesktop.portal.GlobalShortcuts), for Wayland
// sessions where no key can be observed without permission.
//
// startMonitoring registers the application id with the portal's host
// registry where there is one, opens a global-shortcuts session, and binds
// the shortcut "pushToTalk" unless the desktop already has a trigger for it
// (binding may show the desktop's dialog). While active, the shortcut's
// Activated signal is a key-down and Deactivated a key-up; only signals the
// portal itself sends for our session and our shortcut count. Every bus call
// is asynchronous: nothing here waits on the portal or a dialog.
//
// When monitoring ends on its own (start failed, the desktop closed the
// session, the portal left the bus) `onStopped` is called and `lastError`
// says why; a key held at that moment is released first (`onKeyUp`), since
// its Deactivated can no longer arrive. `stopMonitoring` closes the session
// and, like the other monitors, releases a held key without `onKeyUp`.
//
// Lives on the main thread; startMonitoring and stopMonitoring may be called
// from any thread and run there.
class GlobalShortcutsPortal : public ISandboxKeyboardMonitor {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY stateChanged)
    Q_PROPERTY(bool isKeyHeld READ isKeyHeld NOTIFY isKeyHeldChanged)
    Q_PROPERTY(QString triggerDescription READ triggerDescription NOTIFY triggerDescriptionChanged)
    Q_PROPERTY(uint portalVersion READ portalVersion NOTIFY portalVersionChanged)
public:
    static constexpr const char *portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr const char *registryInterface = "org.freedesktop.host.portal.Registry";
    static constexpr const char *sessionInterface = "org.freedesktop.portal.Session";
    // The application id, the same as the .desktop file's name.
    static constexpr const char *appId = "app.wispel.Wispel";
    static constexpr const char *shortcutId = "pushToTalk";
    static constexpr const char *shortcutDescription = "Push to talk (hold)";
    // Suggested to the desktop when it has no trigger for the shortcut yet. A
    // chord, not a lone modifier: no desktop lets a lone modifier be held
    // through the portal.
    static constexpr const char *defaultPreferredTrigger = "CTRL+ALT+space";
    // ConfigureShortcuts exists from this interface version on.
    static constexpr uint configureShortcutsVersion = 2;

    enum class State {
        stopped,  // initial; after stopMonitoring, a failed start or a closed session
        starting, // talking to the portal (perhaps waiting for the user in its dialog)
        active,   // the session is open and its signals are listened to
    };
    Q_ENUM(State)

    // On the session bus.
    explicit GlobalShortcutsPortal(QObject *parent = nullptr);
    explicit GlobalShortcutsPortal(const QDBusConnection &bus, QObject *parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // Finds out whether the bus has a portal with the GlobalShortcuts
    // interface (registering the application id first, as every portal use
    // does) and emits availabilityChecked; portalVersion is 0 when absent.
    void checkAvailability();

    // Does nothing while starting or active.
    void startMonitoring() override;
    // Closes the session; prints its line on every call.
    void stopMonitoring() override;

    // Asks the desktop to show its own dialog for this session's shortcuts
    // (for the shortcut recorder). Needs an active session and interface
    // version 2; returns false when the request could not be made.
    bool configureShortcuts(const QString &parentWindow = {}, const QString &activationToken = {});

    // The trigger suggested when binding (XDG shortcuts format, e.g.
    // "CTRL+ALT+space"); empty suggests none. Takes effect at the next bind.
    void setPreferredTrigger(const QString &trigger) { m_preferredTrigger = trigger; }
    QString preferredTrigger() const { return m_preferredTrigger; }

    State state() const { return m_state; }
    bool isMonitoring() const { return m_state != State::stopped; }
    bool isKeyHeld() const { return m_isKeyHeld; }
    // How the desktop says the shortcut is triggered ("Ctrl+Alt+Space"),
    // empty while it has no trigger or none is known.
    QString triggerDescription() const { return m_triggerDescription; }
    // The portal's GlobalShortcuts version, 0 when unknown or absent.
    uint portalVersion() const { return m_portalVersion; }
    // Whether the host registry accepted the application id on this connection.
    bool isRegistered() const;
    // Why monitoring last ended on its own; cleared by startMonitoring.
    const std::optional<AppError> &lastError() const { return m_lastError; }
    // The session's object path while one is open.
    QString sessionHandle() const { return m_session; }

    // Called on the main thread when monitoring ends without stopMonitoring.
    std::function<void()> onStopped;

signals:
    void stateChanged();
    void isKeyHeldChanged();
    void triggerDescriptionChanged();
    void portalVersionChanged();
    void availabilityChecked(bool available);

private slots:
    void handleActivated(const QDBusMessage &message);
    void handleDeactivated(const QDBusMessage &message);
    // Activated (down) or Deactivated (up) of our shortcut in our session.
    void handlePress(const QDBusMessage &message, bool down);
    void handleShortcutsChanged(const QDBusMessage &message);
    void handleSessionClosed(const QDBusMessage &message);

private:
    using Step = std::function<void()>;
    using Failure = std::function<void(const AppError &)>;
    using Answer = std::function<void(const QVariantMap &results)>;

    // Owner look-up, registration, version: then `next` or `failed`.
    void connectToPortal(int run, Step next, Failure failed);
    // Sends a Request-style call; a successful Response goes to `answer`, any
    // other outcome ends monitoring with its error.
    void request(int run, const QString &method, QDBusMessage call, const QString &token, Answer answer);
    void createSession(int run);
    void listShortcuts(int run);
    void bindShortcuts(int run);
    void becomeActive(int run);
    void fail(const AppError &error);
    void endClosedSession();
    void teardown(bool closeSession);

    PortalRequest *newRequest();
    // Work that no start or stop cuts short (the availability check).
    static constexpr int anyRun = -1;
    bool isCurrent(int run) const { return run == anyRun || run == m_run; }
    bool isFromPortal(const QDBusMessage &message, bool checkSession) const;
    void subscribeSignals();
    void unsubscribeSignals();
    void subscribeSessionClosed(const QString &path);
    void unsubscribeSessionClosed();
    void updateTrigger(const QVariant &shortcuts);

    void setState(State state);
    void setKeyHeld(bool held);
    void setTriggerDescription(const QString &text);
    void setPortalVersion(uint version);
    void doStop();

    QDBusConnection m_bus;
    PortalConnection *m_portal = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    QPointer<PortalRequest> m_pending;
    State m_state = State::stopped;
    int m_run = 0;
    bool m_isKeyHeld = false;
    bool m_signalsSubscribed = false;
    uint m_portalVersion = 0;
    QString m_portalOwner;
    QString m_session;
    QString m_closedWatchPath;
    QString m_triggerDescription;
    QString m_preferredTrigger = QString::fromLatin1(defaultPreferredTrigger);
    std::optional<AppError> m_lastError;
};
