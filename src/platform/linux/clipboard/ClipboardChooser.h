#pragma once

#include "IClipboard.h"

#include <QString>
#include <memory>

// How the user's clipboard is reached in this session.
enum class ClipboardPath {
    x11Selection,      // X11 session: the CLIPBOARD selection
    dataControl,       // Wayland: the compositor's data-control protocol (wlroots, KWin); no focus needed
    xwaylandSelection, // Wayland without data-control (GNOME): the CLIPBOARD selection of the
                       // compositor's Xwayland, which the compositor shares with Wayland applications
    focusedOnly,       // Wayland, neither: Qt's Wayland clipboard, which the compositor accepts only
                       // from the focused window, so a delivery cannot set it
};

// Picks the clipboard backend of the session: data-control where the
// compositor offers it, else the X11 selection (under Wayland, through
// Xwayland), else Qt's own.
class ClipboardChooser {
public:
    struct Choice {
        std::shared_ptr<IClipboard> clipboard;
        ClipboardPath path = ClipboardPath::x11Selection;
    };

    // The decision itself, from what the session offers: the session kind,
    // whether the compositor offers data-control, and the Qt platform the
    // application runs on ("xcb", "wayland", ...).
    static ClipboardPath pathFor(bool x11Session, bool dataControlOffered, const QString &qtPlatform);

    // Connects the chosen backend (after the application object exists).
    static Choice choose();
};
