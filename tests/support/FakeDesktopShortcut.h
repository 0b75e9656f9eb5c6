#pragma once

#include "IDesktopShortcut.h"

// A stand-in for the desktop's shortcut: its trigger, and its dialog
// (present or not, opening or not).
class FakeDesktopShortcut : public IDesktopShortcut {
    Q_OBJECT
public:
    QString currentTrigger;
    bool hasDialog = true;
    bool dialogOpens = true;
    int dialogRequests = 0;

    void changeTrigger(const QString &text)
    {
        currentTrigger = text;
        emit triggerChanged();
    }

    QString trigger() const override { return currentTrigger; }
    bool canConfigure() const override { return hasDialog; }
    bool configure() override
    {
        ++dialogRequests;
        return dialogOpens;
    }
};
