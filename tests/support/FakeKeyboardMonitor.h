#pragma once

#include "AppError.h"
#include "CallLog.h"
#include "IKeyboardMonitor.h"

class FakeKeyboardMonitor : public IKeyboardMonitor {
public:
    explicit FakeKeyboardMonitor(CallLog &log) : m_log(log) {}

    std::optional<AppError> startError;

    void startMonitoring() override
    {
        m_log << QStringLiteral("tap.start");
        if (startError)
            throw *startError;
        setMonitoring(true);
    }
    void stopMonitoring() override
    {
        m_log << QStringLiteral("tap.stop");
        setMonitoring(false);
    }
    bool isMonitoring() const override { return m_monitoring; }

    // The system took the tap away: stop, then report.
    void disableBySystem()
    {
        setMonitoring(false);
        if (onTapDisabled)
            onTapDisabled();
    }

private:
    void setMonitoring(bool value)
    {
        if (m_monitoring == value)
            return;
        m_monitoring = value;
        emit isMonitoringChanged();
    }
    CallLog &m_log;
    bool m_monitoring = false;
};
