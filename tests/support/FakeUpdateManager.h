#pragma once

#include "CallLog.h"
#include "IUpdateManager.h"

class FakeUpdateManager : public IUpdateManager {
    Q_OBJECT
public:
    bool canCheck = true;
    void setCanCheck(bool value)
    {
        canCheck = value;
        emit canCheckForUpdatesChanged();
    }
    bool canCheckForUpdates() const override { return canCheck; }

    explicit FakeUpdateManager(CallLog &log) : m_log(log) {}
    void checkForUpdates() override { m_log << QStringLiteral("updates.check"); }

private:
    CallLog &m_log;
};
