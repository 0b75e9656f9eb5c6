#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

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
// toplevel the compositor places, stacks and focuses like any other (sway,
// KWin and mutter all moved the keyboard focus to it, away from the
// application being dictated into). Without data-control (GNOME) only an X11
// client can set the clipboard unfocused. So a Wayland platform the user set
// (often exported for every Qt application) is set aside as well; any other
// value stands.
inline QByteArray qtPlatformForSession()
{
    if (isX11Session() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    const QByteArray user = qgetenv("QT_QPA_PLATFORM");
    if (user.isEmpty() || user.startsWith("wayland"))
        return QByteArrayLiteral("xcb");
    return {};
}

// The line that says a platform the user set was set aside, and why.
inline QString qtPlatformSetAsideLine(const QByteArray &userPlatform)
{
    return QStringLiteral("[TalvioApp] QT_QPA_PLATFORM=%1 set aside: Wispel's windows go through Xwayland, where its "
                          "panels never take the keyboard focus and the clipboard can be set from the background")
        .arg(QString::fromLocal8Bit(userPlatform));
}
