#pragma once

#include "WhisperModel.h"

#include <QKeySequence>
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
};
