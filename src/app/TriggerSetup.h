#pragma once

#include "TriggerPath.h"

class GlobalShortcutsPortal;

// Chooses the trigger path for this session once, at start, and names it in
// one diagnostic line.
class TriggerSetup {
public:
    static TriggerPath choose(const TriggerFacts &facts);
    // Asks the session bus whether the desktop's global-shortcut portal is
    // there, turning the event loop while it waits (a portal that is
    // started on demand can take a moment); false after timeoutMs.
    static bool portalAnswers(GlobalShortcutsPortal &portal, int timeoutMs);
};
