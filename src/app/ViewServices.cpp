#include "ViewServices.h"

#include "BundleInfo.h"
#include "GlobalShortcuts.h"
#include "GlobalShortcutsPortal.h"
#include "WhisperService.h"

SettingsServices ViewServices::settings(std::shared_ptr<GlobalShortcuts> shortcuts, GlobalShortcutsPortal *portal)
{
    SettingsServices s;
    s.isModelCached = [](WhisperModel model) { return WhisperService::isModelCached(model); };
    s.deleteModel = [](WhisperModel model) { WhisperService::deleteModel(model); };
    s.shortcut = [shortcuts](const QString &name) { return shortcuts->shortcut(name); };
    s.displayText = [shortcuts](const QKeySequence &chord) { return shortcuts->displayText(chord); };
    s.setShortcut = [shortcuts](const QString &name, const QKeySequence &chord) {
        using Outcome = SettingsServices::ShortcutOutcome;
        switch (shortcuts->setShortcut(name, chord)) {
        case GlobalShortcuts::SetResult::set:
            return Outcome::stored;
        case GlobalShortcuts::SetResult::takenByAnotherApplication:
            return Outcome::takenByDesktop;
        case GlobalShortcuts::SetResult::unavailable:
            return Outcome::unavailable;
        case GlobalShortcuts::SetResult::empty:
        case GlobalShortcuts::SetResult::bareModifier:
        case GlobalShortcuts::SetResult::notRepresentable:
            break;
        }
        return Outcome::notRepresentable;
    };
    s.resetShortcut = [shortcuts](const QString &name) { shortcuts->reset(name); };
    s.infoDictionary = BundleInfo::infoDictionary();
    s.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (portal) {
        SettingsServices::DesktopShortcut desktop;
        desktop.trigger = [portal] { return portal->triggerDescription(); };
        desktop.watchTrigger = [portal](QObject *receiver, std::function<void()> changed) {
            QObject::connect(portal, &GlobalShortcutsPortal::triggerDescriptionChanged, receiver, std::move(changed));
        };
        desktop.canConfigure = [portal] {
            return portal->portalVersion() >= GlobalShortcutsPortal::configureShortcutsVersion;
        };
        desktop.configure = [portal] { return portal->configureShortcuts(); };
        s.desktopShortcut = std::move(desktop);
    }
    return s;
}
