#pragma once

#include "CallLog.h"
#include "IUpdateManager.h"

class FakeUpdateManager : public IUpdateManager {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates MEMBER canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    bool canCheckForUpdates = true;
    void setCanCheck(bool value)
    {
        canCheckForUpdates = value;
        emit canCheckForUpdatesChanged();
    }

    explicit FakeUpdateManager(CallLog &log) : m_log(log) {}
    void checkForUpdates() override { m_log << QStringLiteral("updates.check"); }

signals:
    void canCheckForUpdatesChanged();

private:
    CallLog &m_log;
};
