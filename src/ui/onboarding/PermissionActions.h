#pragma once

#include <QCoroTask>
#include <functional>

// The permission operations the setup views use, supplied by the application
// (the key monitor's class-level Accessibility operations and the microphone
// authorization of the recorder); tests supply their own.
struct PermissionActions {
    // Whether the process may type into other applications, asked without prompting.
    std::function<bool()> isAccessibilityTrusted;
    // Asks for the permission where the desktop can prompt; the result is ignored.
    std::function<void()> requestAccessibilityPermission;
    // Opens the page that explains how to grant auto-paste on this desktop.
    std::function<void()> openAccessibilitySettings;
    // Whether microphone access is authorized now.
    std::function<bool()> isMicrophoneAuthorized;
    // Requests microphone access and completes with the answer.
    std::function<QCoro::Task<bool>()> requestMicrophoneAccess;
};
