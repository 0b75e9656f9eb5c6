#pragma once

#include <QByteArray>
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
