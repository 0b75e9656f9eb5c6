#include "TriggerPath.h"

namespace TriggerChoice {

TriggerPath choose(const TriggerFacts &facts)
{
    if (facts.x11Session)
        return TriggerPath::x11KeyMonitors;
    if (facts.inputReadable)
        return TriggerPath::evdev;
    if (facts.portalAvailable)
        return TriggerPath::portal;
    return TriggerPath::controlInterface;
}

QString diagnosticLine(TriggerPath path)
{
    switch (path) {
    case TriggerPath::x11KeyMonitors:
        return QStringLiteral("[Talvio] Trigger: X11 key monitors (Right Super)");
    case TriggerPath::evdev:
        return QStringLiteral("[Talvio] Trigger: evdev keyboards (Right Super, /dev/input)");
    case TriggerPath::portal:
        return QStringLiteral("[Talvio] Trigger: desktop global shortcut (portal)");
    case TriggerPath::controlInterface:
        return QStringLiteral("[Talvio] Trigger: control interface (compositor binding)");
    }
    return {};
}

QString title(TriggerPath path)
{
    switch (path) {
    case TriggerPath::x11KeyMonitors:
        return QStringLiteral("Hold Right Super (X11)");
    case TriggerPath::evdev:
        return QStringLiteral("Hold Right Super (read from /dev/input)");
    case TriggerPath::portal:
        return QStringLiteral("Your desktop's global shortcut");
    case TriggerPath::controlInterface:
        return QStringLiteral("A shortcut of your desktop that runs wispel");
    }
    return {};
}

QString advice(TriggerPath path)
{
    switch (path) {
    case TriggerPath::x11KeyMonitors:
    case TriggerPath::evdev:
        return {};
    case TriggerPath::portal:
        return QStringLiteral("Change the key in your desktop's shortcut settings. A key alone (like Right Super) "
                              "cannot be held there; use a combination such as Ctrl+Alt+Space.");
    case TriggerPath::controlInterface:
        return QStringLiteral("Bind a key to \"wispel --start\" (on press) and \"wispel --stop\" (on release); the "
                              "Shortcuts tab has lines to copy. Or add yourself to the input group for Right Super "
                              "everywhere: it also lets every program you run read all your keystrokes.");
    }
    return {};
}

} // namespace TriggerChoice
