#include "PortalDesktopShortcut.h"

#include "GlobalShortcutsPortal.h"

PortalDesktopShortcut::PortalDesktopShortcut(GlobalShortcutsPortal *portal, QObject *parent)
    : IDesktopShortcut(parent)
    , m_portal(portal)
{
    connect(portal, &GlobalShortcutsPortal::triggerDescriptionChanged, this, &IDesktopShortcut::triggerChanged);
}

QString PortalDesktopShortcut::trigger() const
{
    return m_portal ? m_portal->triggerDescription() : QString();
}

bool PortalDesktopShortcut::canConfigure() const
{
    return m_portal && m_portal->portalVersion() >= GlobalShortcutsPortal::configureShortcutsVersion;
}

bool PortalDesktopShortcut::configure()
{
    return m_portal && m_portal->configureShortcuts();
}
