#pragma once

#include "WhisperModel.h"

#include <QKeySequence>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

// What the settings window needs beyond the controller: the model cache,
// the named global shortcuts and the build's info dictionary. Supplied by
// the application; tests supply their own.
struct SettingsServices {
    std::function<bool(WhisperModel)> isModelCached;
    // Throws AppError when the model's files cannot be removed.
    std::function<void(WhisperModel)> deleteModel;

    // The global-shortcut facility, by shortcut name.
    std::function<std::optional<QKeySequence>(const QString &)> shortcut;
    std::function<QString(const QKeySequence &)> displayText;
    // Records the chord for the name; anything but `stored` keeps the
    // previous shortcut. Whether the desktop (or another program) already
    // owns the chord is only known by trying to grab it.
    enum class ShortcutOutcome { stored, takenByDesktop, notRepresentable, unavailable };
    std::function<ShortcutOutcome(const QString &, const QKeySequence &)> setShortcut;
    std::function<void(const QString &)> resetShortcut;

    // "CFBundleShortVersionString" and "CFBundleVersion".
    QVariantMap infoDictionary;

    // XDG_CURRENT_DESKTOP: which compositor's binding lines the Shortcuts tab shows.
    QString currentDesktop;

    // The push-to-talk shortcut when the desktop keeps it (its global
    // shortcuts portal): the recorder then shows the desktop's trigger and
    // hands changes over to the desktop's own dialog.
    struct DesktopShortcut {
        // How the desktop describes the trigger; empty while it has none.
        std::function<QString()> trigger;
        // Calls `changed` (while `receiver` lives) when the trigger changes.
        std::function<void(QObject *receiver, std::function<void()> changed)> watchTrigger;
        // Whether the desktop has a dialog for it at all.
        std::function<bool()> canConfigure;
        // Opens the desktop's dialog; false when it could not be asked.
        std::function<bool()> configure;
    };
    std::optional<DesktopShortcut> desktopShortcut;
};
