#pragma once

#include "IApplicationActivation.h"

// A Linux desktop has no Dock and no per-application menu bar: the policy is
// only remembered. Activation raises and focuses our visible ordinary window
// (settings, first-run guide), never the tray menu or the overlays.
class LinuxApplicationActivation : public IApplicationActivation {
public:
    void setActivationPolicy(int policy) override { m_policy = policy; }
    int activationPolicy() const override { return m_policy; }
    void activate(bool ignoringOtherApps) override;

private:
    int m_policy = regular;
};
