#pragma once

#include <QCoroTask>
#include <functional>

// What the menu needs from outside the controller: the two permission checks,
// the settings window and the application object. Any function left empty
// counts as "not granted" / "does nothing".
struct MenuBarEnvironment {
    // Microphone authorization status; 3 (authorized) counts as granted.
    std::function<int()> microphoneAuthorizationStatus;
    // Asks for microphone access (a prompt where the system has one) and
    // completes when answered; the answer itself is read again afterwards.
    std::function<QCoro::Task<void>()> requestMicrophoneAccess;
    // Calls `changed` on the receiver's thread, while the receiver lives,
    // whenever the microphone status changes (its answer may come after a
    // read made at once).
    std::function<void(QObject *receiver, std::function<void()> changed)> watchMicrophone;
    // Whether the process may type into the focused application; with
    // `prompt` the user is shown how to grant it when it may not.
    std::function<bool(bool prompt)> isAccessibilityTrusted;
    // Opens (or brings forward) the settings window.
    std::function<void()> openSettings;
    // Brings the application's own window to the front.
    std::function<void()> activate;
    // Ends the application.
    std::function<void()> terminate;

    static constexpr int authorizedStatus = 3;
};
