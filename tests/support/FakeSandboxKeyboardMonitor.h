#pragma once

#include "CallLog.h"
#include "ISandboxKeyboardMonitor.h"

class FakeSandboxKeyboardMonitor : public ISandboxKeyboardMonitor {
public:
    explicit FakeSandboxKeyboardMonitor(CallLog &log) : m_log(log) {}

    bool monitoring = false;

    void startMonitoring() override
    {
        m_log << QStringLiteral("sandbox.start");
        monitoring = true;
    }
    void stopMonitoring() override
    {
        m_log << QStringLiteral("sandbox.stop");
        monitoring = false;
    }

private:
    CallLog &m_log;
};
