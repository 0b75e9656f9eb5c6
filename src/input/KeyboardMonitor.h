#pragma once

#include "AccessibilityAccess.h"
#include "IEventTap.h"
#include "IKeyboardMonitor.h"

#include <cstdint>
#include <functional>
#include <memory>

// Watches the trigger key (Right Super held alone) through a privileged,
// listen-only keyboard tap (evdev keyboards), available when the process may
// type into other applications and can read the keyboards.
//
// Used on the main thread: the tap's events and the callbacks run there.
class KeyboardMonitor : public IKeyboardMonitor {
    Q_OBJECT
public:
    // The facilities the monitor uses.
    struct Platform {
        // Whether key events may be sent (the tap needs it), and the help page.
        std::shared_ptr<AccessibilityAccess> accessibility;
        // Makes the listen-only keyboard tap (on Linux: the evdev keyboards).
        std::function<std::unique_ptr<IEventTap>()> createTap;
    };

    explicit KeyboardMonitor(Platform platform, QObject *parent = nullptr);
    ~KeyboardMonitor() override;

    // --- monitor -------------------------------------------------------------
    // Throws AppError (domain "KeyboardMonitorError"). Call while not monitoring.
    void startMonitoring() override;
    void stopMonitoring() override;
    bool isMonitoring() const override { return m_isMonitoring; }
    bool hasEventTap() const { return m_eventTap != nullptr; }

private:
    void handleTapEvent(const IEventTap::Event &event);
    void schedule(std::function<void()> IKeyboardMonitor::*callback);
    void setMonitoring(bool value);

    Platform m_platform;
    std::unique_ptr<IEventTap> m_eventTap;
    bool m_isMonitoring = false;
    const uint16_t m_triggerKeyCode;
};
