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
    // the key is read directly; it must outlive the services.
    static SettingsServices settings(std::shared_ptr<GlobalShortcuts> shortcuts, GlobalShortcutsPortal *portal);
};
