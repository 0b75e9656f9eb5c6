#pragma once

#include "IOnboardingWindowController.h"
#include "OnboardingWindowController.h"

// The first-run guide as the launch sequence shows it.
class OnboardingWindowHost : public IOnboardingWindowController {
public:
    OnboardingWindowHost(AppState &appState, std::shared_ptr<IPermissions> permissions)
        : m_controller(appState, std::move(permissions))
    {
    }

    void show() override { m_controller.show(); }

private:
    OnboardingWindowController m_controller;
};
