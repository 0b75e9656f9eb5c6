#pragma once

#include <QString>

// Ready-to-paste lines that make a desktop's own shortcuts drive Wispel
// through `wispel --start` / `--stop` (hold to talk) or `wispel --toggle`
// (press to start, press again to stop). The README's "Wayland" section
// shows the same lines.
struct CompositorBindings {
    // The desktop the lines are for, as a person names it.
    QString desktop;
    // Where the lines go.
    QString where;
    // The lines themselves.
    QString lines;

    // The lines for the desktop named by XDG_CURRENT_DESKTOP (a
    // colon-separated list, e.g. "ubuntu:GNOME"); the bare commands for a
    // desktop without lines of its own.
    static CompositorBindings forDesktop(const QString &currentDesktop);
};
