#pragma once

#include "PermissionActions.h"
#include "SettingsServices.h"
#include "TriggerPath.h"

#include <memory>

class GlobalShortcuts;
class MicrophoneStatus;

// Fills the services the settings window and the first-run guide use from
// the application's real facilities.
class ViewServices {
public:
    static SettingsServices settings(std::shared_ptr<GlobalShortcuts> shortcuts);
    static PermissionActions permissions(std::shared_ptr<MicrophoneStatus> microphone, TriggerPath trigger);
};
