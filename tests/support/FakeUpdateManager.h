#pragma once

#include "CallLog.h"
#include "IUpdateManager.h"

class FakeUpdateManager : public IUpdateManager {
public:
    explicit FakeUpdateManager(CallLog &log) : m_log(log) {}
    void checkForUpdates() override { m_log << QStringLiteral("updates.check"); }

private:
    CallLog &m_log;
};
