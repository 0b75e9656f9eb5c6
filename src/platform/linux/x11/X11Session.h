#pragma once

#include <QtGlobal>

// Whether this is an X11 session: a display is named and no Wayland
// compositor is. Under Wayland the X server (Xwayland) sees only the keys
// addressed to its own windows, so it cannot watch or grab keys for the
// whole desktop, nor type into native Wayland windows.
inline bool isX11Session()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
