#include "ViewServices.h"

#include "BundleInfo.h"
#include "GlobalShortcutStore.h"
#include "ModelFolderCache.h"
#include "PortalDesktopShortcut.h"

SettingsServices ViewServices::settings(std::shared_ptr<GlobalShortcuts> shortcuts, GlobalShortcutsPortal *portal)
{
    SettingsServices s;
    s.models = std::make_shared<ModelFolderCache>();
    s.shortcuts = std::make_shared<GlobalShortcutStore>(std::move(shortcuts));
    s.infoDictionary = BundleInfo::infoDictionary();
    s.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (portal)
        s.desktopShortcut = std::make_shared<PortalDesktopShortcut>(portal);
    return s;
}
