#pragma once

#include "IDesktopShortcut.h"

#include <QPointer>

class GlobalShortcutsPortal;

// The push-to-talk shortcut the desktop keeps through its global shortcuts
// portal: the trigger it describes and its own dialog to change it.
class PortalDesktopShortcut : public IDesktopShortcut {
    Q_OBJECT
public:
    explicit PortalDesktopShortcut(GlobalShortcutsPortal *portal, QObject *parent = nullptr);

    QString trigger() const override;
    bool canConfigure() const override;
    bool configure() override;

private:
    QPointer<GlobalShortcutsPortal> m_portal;
};
