#pragma once

#include <QString>

// Which source reports the push-to-talk key, chosen once at start from the
// facts of the session. The controller's press and release handling is the
// same for every path; only the source that feeds it differs.
enum class TriggerPath {
    // X11: XInput2 raw key events, upgraded to evdev when that is allowed.
    x11KeyMonitors,
    // Wayland with readable keyboard devices under /dev/input.
    evdev,
    // Wayland with the desktop's global-shortcut portal.
    portal,
    // Wayland with neither: only the control interface, driven by a
    // compositor binding that runs `wispel --start` / `--stop` / `--toggle`.
    controlInterface,
};

struct TriggerFacts {
    bool x11Session = false;
    // A keyboard device under /dev/input can be read.
    bool inputReadable = false;
    // org.freedesktop.portal.GlobalShortcuts answers on the session bus.
    bool portalAvailable = false;
};

namespace TriggerChoice {

TriggerPath choose(const TriggerFacts &facts);

// The diagnostic line naming the path, e.g.
// "[Talvio] Trigger: control interface (compositor binding)".
QString diagnosticLine(TriggerPath path);

// For the guide and the settings: what is in use, in a few words, and what
// the user can do for a better trigger (empty when nothing is better).
QString title(TriggerPath path);
QString advice(TriggerPath path);

} // namespace TriggerChoice
