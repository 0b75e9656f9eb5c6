#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

class QObject;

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
    // Calls `changed` on the receiver's thread, for as long as the receiver
    // lives, whenever the microphone authorization changes. The sound server
    // answers in the background, so a read made at once may still say "not
    // determined" and the real answer arrives through this.
    std::function<void(QObject *receiver, std::function<void()> changed)> watchMicrophone;
    // Auto-paste goes through a virtual keyboard (a Wayland session, or no X11
    // display) rather than the X server; the setup steps differ.
    bool waylandSession = false;
    // The trigger in use in this session, in a few words, and what the user
    // can do for a better one (empty when nothing is better).
    QString triggerTitle;
    QString triggerAdvice;
    // How auto-paste reaches other windows in this session, what the user can
    // do where it does not (empty when nothing needs doing), and the command
    // that installs the optional /dev/uinput rule (shown where nothing types).
    QString deliveryTitle;
    QString deliveryAdvice;
    QString uinputRuleCommand;
};
