#include "SandboxKeyboardMonitor.h"

#include "Diagnostics.h"
#include "KeyConstants.h"

#include <QPointer>

SandboxKeyboardMonitor::SandboxKeyboardMonitor(std::shared_ptr<IModifierMonitors> monitors, QObject *parent)
    : ISandboxKeyboardMonitor(parent)
    , m_monitors(std::move(monitors))
    , m_triggerKeyCode(KeyConstants::triggerKeyCode)
{
}

SandboxKeyboardMonitor::~SandboxKeyboardMonitor()
{
    stopMonitoring();
    onKeyDown = nullptr;
    onKeyUp = nullptr;
}

void SandboxKeyboardMonitor::startMonitoring()
{
    if (m_isMonitoring)
        return;

    QPointer<SandboxKeyboardMonitor> self(this);
    m_globalMonitor = m_monitors->addGlobalMonitor([self](const ModifierFlagsEvent &event) {
        if (self)
            self->handleFlagsChanged(event);
    });
    // Nothing is ever consumed: the application keeps receiving its keys.
    m_localMonitor = m_monitors->addLocalMonitor([self](const ModifierFlagsEvent &event) {
        if (self)
            self->handleFlagsChanged(event);
    });
    setMonitoring(true);
    Diagnostics::print(QStringLiteral("[SandboxKeyboardMonitor] Started monitoring (global + local, no permissions required)"));
}

void SandboxKeyboardMonitor::stopMonitoring()
{
    if (m_globalMonitor)
        m_monitors->removeMonitor(*m_globalMonitor);
    if (m_localMonitor)
        m_monitors->removeMonitor(*m_localMonitor);
    m_globalMonitor.reset();
    m_localMonitor.reset();
    setMonitoring(false);
    setKeyHeld(false);
    Diagnostics::print(QStringLiteral("[SandboxKeyboardMonitor] Stopped monitoring"));
}

void SandboxKeyboardMonitor::handleFlagsChanged(const ModifierFlagsEvent &event)
{
    if (event.keyCode != m_triggerKeyCode)
        return;
    const bool down = (event.flags & KeyConstants::commandMask) != 0;
    if (down && !m_isKeyHeld) {
        setKeyHeld(true);
        Diagnostics::print(QStringLiteral("[SandboxKeyboardMonitor] Right Command DOWN"));
        if (onKeyDown)
            onKeyDown();
    } else if (!down && m_isKeyHeld) {
        setKeyHeld(false);
        Diagnostics::print(QStringLiteral("[SandboxKeyboardMonitor] Right Command UP"));
        if (onKeyUp)
            onKeyUp();
    }
}

void SandboxKeyboardMonitor::setMonitoring(bool value)
{
    if (m_isMonitoring == value)
        return;
    m_isMonitoring = value;
    emit isMonitoringChanged();
}

void SandboxKeyboardMonitor::setKeyHeld(bool value)
{
    if (m_isKeyHeld == value)
        return;
    m_isKeyHeld = value;
    emit isKeyHeldChanged();
}
