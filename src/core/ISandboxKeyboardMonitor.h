#pragma once

#include <QObject>
#include <functional>

// The trigger monitor that needs no permission.
class ISandboxKeyboardMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Called on the main thread.
    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;

    // Does nothing when already monitoring.
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
};
