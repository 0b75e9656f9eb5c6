#pragma once

#include "IPasteChordPoster.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <utility>

class PortalConnection;
class PortalRequest;
class QDBusMessage;
class QDBusServiceWatcher;

// Posts the paste chord through the desktop portal's remote desktop session
// (org.freedesktop.portal.RemoteDesktop: GNOME, KDE Plasma), keyboard only.
//
// `start` opens the session: CreateSession, SelectDevices (the keyboard; on
// interface version 2 and later, persistent until revoked, with the token of
// an earlier session so the desktop does not ask again), Start. The first
// Start shows the desktop's consent dialog; its answer (and every later
// session's new restore token, handed to `onRestoreToken` to be kept) comes
// asynchronously, nothing waits on it. While the session is active, a chord
// is a series of NotifyKeyboardKeycode calls with evdev codes, "v" being the
// key of the configured layout that types it. The session ending (the user
// refused, revoked it later, the portal left the bus) makes the poster
// unavailable and `stateChanged` tells the owner, which then leaves texts on
// the clipboard. The key events of a chord go to the portal one call after
// the other, each once the previous one is answered: the portal handles
// calls on several threads, so calls sent together may be done out of order.
class RemoteDesktopPasteChordPoster : public QObject, public IPasteChordPoster {
    Q_OBJECT
public:
    static constexpr const char *remoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
    // persist_mode and restore_token exist from this interface version on.
    static constexpr uint restoreTokenVersion = 2;
    // Device types of SelectDevices: 1 keyboard.
    static constexpr uint keyboardDevice = 1;
    // persist_mode: 2 until the user revokes it.
    static constexpr uint persistUntilRevoked = 2;

    enum class State {
        stopped,  // before start; after a refusal, failure or closed session
        starting, // talking to the portal, perhaps waiting for the user's consent
        active,   // the keyboard may be used
    };

    // On the session bus.
    explicit RemoteDesktopPasteChordPoster(QObject *parent = nullptr);
    RemoteDesktopPasteChordPoster(const QDBusConnection &bus, QObject *parent = nullptr);
    ~RemoteDesktopPasteChordPoster() override;

    // Opens the session, restoring the earlier one's consent with
    // `restoreToken` where the portal can. Does nothing unless stopped.
    void start(const QString &restoreToken = {});

    State state() const { return m_state; }
    // The portal's RemoteDesktop version; 0 while unknown or absent.
    uint portalVersion() const { return m_portalVersion; }
    QString sessionHandle() const { return m_session; }

    Result postPasteChord(Chord chord) override;

    // Called with each new restore token the portal hands out.
    std::function<void(const QString &token)> onRestoreToken;

signals:
    void stateChanged();

private slots:
    void handleSessionClosed(const QDBusMessage &message);

private:
    using Answer = std::function<void(const QVariantMap &results)>;
    void request(const QString &method, QDBusMessage call, const QString &token, Answer answer);
    void createSession();
    void selectDevices();
    void startSession();
    void fail(const QString &why);
    void closeSession();
    void setState(State state);
    // Queues a key event; the queue goes to the portal one call at a time.
    void notifyKey(int code, bool pressed);
    void sendNextKey();

    QDBusConnection m_bus;
    PortalConnection *m_portal = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    QPointer<PortalRequest> m_pending;
    State m_state = State::stopped;
    uint m_portalVersion = 0;
    QString m_restoreToken;
    QString m_session;
    int m_vCode = 0;
    std::deque<std::pair<int, bool>> m_keys;
    bool m_keyInFlight = false;
};
