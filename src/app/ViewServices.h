#pragma once

#include "DeliveryPath.h"
#include "PermissionActions.h"
#include "SettingsServices.h"
#include "TriggerPath.h"

#include <memory>

class GlobalShortcuts;
class GlobalShortcutsPortal;
class MicrophoneStatus;

// Fills the services the settings window and the first-run guide use from
// the application's real facilities.
class ViewServices {
public:
    // `portal` is the desktop's shortcut feeding the trigger, or null where
    // the key is read directly; it must outlive the services.
    static SettingsServices settings(std::shared_ptr<GlobalShortcuts> shortcuts, GlobalShortcutsPortal *portal);
    // `delivery` is how the paste chord reaches other windows in this session.
    static PermissionActions permissions(std::shared_ptr<MicrophoneStatus> microphone, TriggerPath trigger,
                                         DeliveryPath delivery);
};
