#pragma once

#include "SettingsServices.h"

#include <memory>

class GlobalShortcuts;
class GlobalShortcutsPortal;

// Fills the services the settings window uses from the application's real
// facilities.
class ViewServices {
public:
    // `portal` is the desktop's shortcut feeding the trigger, or null where
    // the key is read directly; it should outlive the settings windows (one
    // gone first reads as a desktop with no trigger and no dialog).
    static SettingsServices settings(std::shared_ptr<GlobalShortcuts> shortcuts, GlobalShortcutsPortal *portal);
};
