#pragma once

#include <QKeySequence>
#include <QString>
#include <optional>

// The named global shortcuts the user records in the Shortcuts tab.
class IShortcutStore {
public:
    virtual ~IShortcutStore() = default;

    // The chord recorded under the name, or none.
    virtual std::optional<QKeySequence> shortcut(const QString &name) const = 0;
    // A short human-readable text of the chord.
    virtual QString displayText(const QKeySequence &chord) const = 0;
    // Records the chord for the name; anything but `stored` keeps the
    // previous shortcut. Whether the desktop (or another program) already
    // owns the chord is only known by trying to grab it.
    enum class Outcome { stored, takenByDesktop, notRepresentable, unavailable };
    virtual Outcome setShortcut(const QString &name, const QKeySequence &chord) = 0;
    // Back to no recorded shortcut.
    virtual void resetShortcut(const QString &name) = 0;
};
