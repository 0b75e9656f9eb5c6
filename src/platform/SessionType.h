#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

// The one rule for the kind of desktop session: X11 when a display is named
// and neither a Wayland compositor nor a Wayland session type is; Wayland
// otherwise. Under Wayland the X server (Xwayland) sees only the keys
// addressed to its own windows, so it cannot watch or grab keys for the
// whole desktop, nor type into native Wayland windows.
inline bool isX11Session()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qgetenv("XDG_SESSION_TYPE").toLower() != "wayland";
}

// The Qt platform for our own windows, or empty to leave Qt's choice (and a
// QT_QPA_PLATFORM the user set) alone. In a Wayland session with Xwayland
// (DISPLAY set) it is "xcb": the overlays are then override-redirect X11
// windows, which take no focus on wlroots, KWin and Mutter and which sway
// draws above its toplevels, while a native Wayland window is an ordinary
// toplevel the compositor places and stacks like any other. Without
// data-control (GNOME) only an X11 client can set the clipboard unfocused,
// so there a Wayland platform the user set is overruled too: on it every
// delivery would paste whatever the clipboard held before. The probe for
// data-control (a connection to the compositor) runs only in that case.
inline QByteArray qtPlatformForSession(const std::function<bool()> &dataControlOffered)
{
    if (isX11Session() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    const QByteArray user = qgetenv("QT_QPA_PLATFORM");
    if (user.isEmpty())
        return QByteArrayLiteral("xcb");
    if (user.startsWith("wayland") && !dataControlOffered())
        return QByteArrayLiteral("xcb");
    return {};
}

// The line that says a platform the user set was overruled, and why.
inline QString qtPlatformOverruledLine(const QByteArray &userPlatform)
{
    return QStringLiteral("[TalvioApp] QT_QPA_PLATFORM=%1 set aside: on this desktop only an X11 client can set the "
                          "clipboard from the background, so Wispel's windows go through Xwayland")
        .arg(QString::fromLocal8Bit(userPlatform));
}
