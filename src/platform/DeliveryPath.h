#pragma once

#include <QString>

// How the paste chord reaches the focused window in this session. One value
// is chosen at start from what the session offers (see the paste backends in
// src/platform/linux/paste); the guide and the Accessibility tab show it, and
// `clipboardOnly` means every dictation is left on the clipboard.
enum class DeliveryPath {
    xtest,               // X11: XTEST key events
    virtualKeyboard,     // Wayland: the compositor's virtual keyboard protocol (wlroots)
    remoteDesktopPortal, // Wayland: the desktop portal's RemoteDesktop session (GNOME, KDE); asks consent once
    uinput,              // a virtual keyboard device through a writable /dev/uinput
    clipboardOnly,       // nothing can send keys: the text stays on the clipboard
};

// The compositor of a Wayland session, as far as delivery and overlays care.
enum class WaylandCompositor {
    none,    // not a Wayland session
    wlroots, // sway, Hyprland, labwc, river, ...
    kwin,    // KDE Plasma
    mutter,  // GNOME
    other,
};
