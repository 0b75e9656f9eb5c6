#pragma once

#include <QObject>
#include <functional>

// The privileged trigger monitor (needs the right to watch input devices).
class IKeyboardMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
public:
    using QObject::QObject;

    // Called on the main thread.
    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;
    // Called on the main thread after the system took the monitor away and it stopped itself.
    std::function<void()> onTapDisabled;

    // Throws AppError (domain "KeyboardMonitorError"); the case
    // "accessibilityPermissionStale" marks a stale permission.
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
    virtual bool isMonitoring() const = 0;

signals:
    void isMonitoringChanged();
};
