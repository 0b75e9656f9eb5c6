#pragma once

#include "Gate.h"
#include "IPermissions.h"

#include <QCoroTimer>
#include <QStringList>
#include <QTimer>

// Permissions the test sets. Every call is written to `calls`:
// "mic.status", "mic.request", "trust.check", "trust.prompt", "trust.open".
class FakePermissions : public IPermissions {
    Q_OBJECT
public:
    bool microphone = false;  // isMicrophoneAuthorized
    bool answer = true;       // what a microphone request answers
    bool grantOnAnswer = false; // an answered request sets `microphone` to the answer
    int answerAfterMs = 0;    // a request answers after this long (0: on the same turn)
    Gate requestGate;         // holds a request before it answers
    bool trusted = false;     // isAccessibilityTrusted
    bool wayland = false;
    QString title;
    QString advice;
    QString delivery;       // deliveryTitle
    QString deliveryHelp;   // deliveryAdvice
    QString ruleCommand;    // uinputRuleCommand
    QStringList calls;

    int count(const QString &call) const { return int(calls.count(call)); }
    // The sound server's answer changed.
    void setMicrophone(bool value)
    {
        microphone = value;
        emit microphoneChanged();
    }

    bool isMicrophoneAuthorized() override
    {
        calls << QStringLiteral("mic.status");
        return microphone;
    }
    QCoro::Task<bool> requestMicrophoneAccess() override
    {
        calls << QStringLiteral("mic.request");
        if (answerAfterMs > 0) {
            QTimer timer;
            timer.start(answerAfterMs);
            co_await timer;
        }
        QCoro::Task<void> held = requestGate.wait();
        co_await held;
        if (grantOnAnswer)
            microphone = answer;
        co_return answer;
    }
    bool isAccessibilityTrusted() override
    {
        calls << QStringLiteral("trust.check");
        return trusted;
    }
    void requestAccessibilityPermission() override { calls << QStringLiteral("trust.prompt"); }
    void openAccessibilitySettings() override { calls << QStringLiteral("trust.open"); }
    bool isWaylandSession() const override { return wayland; }
    QString triggerTitle() const override { return title; }
    QString triggerAdvice() const override { return advice; }
    QString deliveryTitle() const override { return delivery; }
    QString deliveryAdvice() const override { return deliveryHelp; }
    QString uinputRuleCommand() const override { return ruleCommand; }
};
