#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// The two rights the views show and help the user grant — the microphone,
// and sending key events into other applications ("Accessibility") — and
// what the session's trigger is. The application hands one instance to the
// menu, the settings window and the first-run guide; tests hand a fake.
class IPermissions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether microphone access is authorized now (the last answer known).
    virtual bool isMicrophoneAuthorized() = 0;
    // Asks for microphone access and completes with the answer.
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;

    // Whether the process may type into other applications, asked without prompting.
    virtual bool isAccessibilityTrusted() = 0;
    // Asks for the permission where the desktop can prompt (else shows how to
    // grant it); the answer is read again later.
    virtual void requestAccessibilityPermission() = 0;
    // Opens the page that explains how to grant auto-paste on this desktop.
    virtual void openAccessibilitySettings() = 0;

    // Auto-paste goes through a virtual keyboard (a Wayland session, or no
    // X11 display) rather than the X server; the setup steps differ.
    virtual bool isWaylandSession() const = 0;
    // The trigger in use in this session, in a few words, and what the user
    // can do for a better one (empty when nothing is better).
    virtual QString triggerTitle() const = 0;
    virtual QString triggerAdvice() const = 0;
    // How auto-paste reaches other windows in this session, in a few words,
    // and what the user can do where it does not (empty when nothing needs
    // doing); where nothing can type, the command that installs the optional
    // /dev/uinput rule (else empty).
    virtual QString deliveryTitle() const { return {}; }
    virtual QString deliveryAdvice() const { return {}; }
    virtual QString uinputRuleCommand() const { return {}; }

signals:
    // The microphone authorization changed. The sound server answers in the
    // background, so a read made at once may still say "not determined" and
    // the real answer arrives with this signal.
    void microphoneChanged();
    // What deliveryTitle, deliveryAdvice and uinputRuleCommand say changed
    // (the desktop refused or ended the session auto-paste went through).
    void deliveryChanged();
};
