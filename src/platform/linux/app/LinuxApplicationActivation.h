#pragma once

#include "IApplicationActivation.h"

// A Linux desktop has no Dock and no per-application menu bar: the policy
// changes nothing here. Activation raises and focuses our visible ordinary window
// (settings, first-run guide), never the tray menu or the overlays.
class LinuxApplicationActivation : public IApplicationActivation {
public:
    void setActivationPolicy(int) override {}
    void activate(bool ignoringOtherApps) override;
};
