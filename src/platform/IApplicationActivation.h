#pragma once

// The application object's place on the desktop: its activation policy
// (0 regular: may come to the front; 1 accessory: tray only) and activation
// (bring our own window to the front).
class IApplicationActivation {
public:
    enum Policy { regular = 0, accessory = 1 };

    virtual ~IApplicationActivation() = default;
    virtual void setActivationPolicy(int policy) = 0;
    virtual void activate(bool ignoringOtherApps) = 0;
};
