#pragma once

// Stand-ins for components whose Linux implementation has not landed yet.
// Each one behaves as "facility unavailable"; replace the matching line in
// LinuxComponentFactory.cpp when the real component lands, then delete the
// class here.

#include "AppError.h"
#include "IAccessibilityTrust.h"
#include "IGlobalShortcuts.h"
#include "IKeyboardMonitor.h"
#include "ISandboxKeyboardMonitor.h"
#include "IUpdateManager.h"
#include "IOnboardingWindowController.h"
#include "ISettingsWindow.h"

namespace placeholder {

inline AppError unavailable(const char *domain)
{
    return AppError(QString::fromLatin1(domain), QStringLiteral("unavailable"), std::nullopt,
                    QStringLiteral("This part of Wispel is not available in this build."));
}

// The first-run guide and the settings window: nothing opens yet.
class OnboardingWindowController : public IOnboardingWindowController {
public:
    void show() override {}
};

class SettingsWindow : public ISettingsWindow {
public:
    void open() override {}
};

// Microphone authorization as the menu reads it: not determined yet.
inline int microphoneAuthorizationStatus()
{
    return 0;
}

} // namespace placeholder
