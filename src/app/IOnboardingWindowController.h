#pragma once

// The first-run guide's window, as the launch sequence uses it: created for
// the controller, then shown.
class IOnboardingWindowController {
public:
    virtual ~IOnboardingWindowController() = default;
    virtual void show() = 0;
};
