#pragma once

#include "IDesktopShortcut.h"
#include "IModelCache.h"
#include "IShortcutStore.h"

#include <QString>
#include <QVariantMap>
#include <memory>

// What the settings window needs beyond the controller and the permissions:
// the model cache, the named global shortcuts, the desktop's own shortcut
// where it keeps one, and two facts of the build and the session. Built by
// the application from its real facilities; tests hand fakes. Any object
// left out counts as "nothing there".
struct SettingsServices {
    std::shared_ptr<IModelCache> models;
    std::shared_ptr<IShortcutStore> shortcuts;
    // Only where the desktop keeps the push-to-talk shortcut.
    std::shared_ptr<IDesktopShortcut> desktopShortcut;

    // "CFBundleShortVersionString" and "CFBundleVersion".
    QVariantMap infoDictionary;
    // XDG_CURRENT_DESKTOP: which compositor's binding lines the Shortcuts tab shows.
    QString currentDesktop;
};
