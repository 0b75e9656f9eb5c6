#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

// Keys typed into a headless mutter through its own remote-desktop service
// (org.gnome.Mutter.RemoteDesktop on the compositor's session bus): the
// service the desktop portal uses once the user has consented, called here
// directly. A headless mutter has no input devices at all (its seat has no
// keyboard); a started session gives it a virtual one, so the focused window
// receives the keys (and, having had input, may take the clipboard).
class MutterRemoteDesktop {
public:
    explicit MutterRemoteDesktop(const QByteArray &busAddress);
    MutterRemoteDesktop(const MutterRemoteDesktop &) = delete;
    MutterRemoteDesktop &operator=(const MutterRemoteDesktop &) = delete;
    ~MutterRemoteDesktop();

    // Creates and starts a session; false with the reason in `whyNot`.
    bool start(QString *whyNot);
    // Presses or releases the key with this evdev code.
    bool key(quint32 evdevCode, bool pressed);
    // Presses and releases it.
    bool tap(quint32 evdevCode);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    QString m_session;
};
