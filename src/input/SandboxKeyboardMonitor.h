#pragma once

#include "IModifierMonitors.h"
#include "ISandboxKeyboardMonitor.h"

#include <cstdint>
#include <memory>
#include <optional>

// Reports presses and releases of the trigger key (Right Super held alone)
// without any permission, from the modifier changes the platform reports for
// every window. Repeated events are reported once (`isKeyHeld`).
class SandboxKeyboardMonitor : public ISandboxKeyboardMonitor {
    Q_OBJECT
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
    Q_PROPERTY(bool isKeyHeld READ isKeyHeld NOTIFY isKeyHeldChanged)
public:
    // Watches the modifier changes `monitors` reports (on Linux the X11
    // display named by $DISPLAY).
    explicit SandboxKeyboardMonitor(std::shared_ptr<IModifierMonitors> monitors, QObject *parent = nullptr);
    ~SandboxKeyboardMonitor() override;

    void startMonitoring() override;
    void stopMonitoring() override;

    bool isMonitoring() const { return m_isMonitoring; }
    bool isKeyHeld() const { return m_isKeyHeld; }
    bool hasGlobalMonitor() const { return m_globalMonitor.has_value(); }
    bool hasLocalMonitor() const { return m_localMonitor.has_value(); }

signals:
    void isMonitoringChanged();
    void isKeyHeldChanged();

private:
    void handleFlagsChanged(const ModifierFlagsEvent &event);
    void setMonitoring(bool value);
    void setKeyHeld(bool value);

    std::shared_ptr<IModifierMonitors> m_monitors;
    std::optional<IModifierMonitors::Token> m_globalMonitor;
    std::optional<IModifierMonitors::Token> m_localMonitor;
    bool m_isMonitoring = false;
    const uint16_t m_triggerKeyCode;
    bool m_isKeyHeld = false;
};
