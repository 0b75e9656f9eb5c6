#pragma once

#include "IGlobalShortcuts.h"
#include "IKeyGrabber.h"

#include <QHash>
#include <QObject>
#include <QSettings>
#include <memory>

// The user's named global shortcuts (the push-to-talk one is "pushToTalk").
// A shortcut is stored in the settings file under "KeyboardShortcuts/<name>"
// in portable text ("Ctrl+Alt+Space") and grabbed for the whole desktop while
// an action is registered for its name. Recording, changing or resetting a
// shortcut takes effect at once, without registering again.
//
// The settings window's recorder control uses setShortcut / reset /
// displayTextFor. Used on the main thread.
class GlobalShortcuts : public QObject, public IGlobalShortcuts {
    Q_OBJECT
public:
    enum class SetResult {
        set,                       // stored and active
        empty,                     // no key given
        bareModifier,              // a modifier alone cannot be a shortcut
        notRepresentable,          // a key this desktop cannot grab
        takenByAnotherApplication, // the desktop (or another program) owns the chord
        unavailable,               // no X11 session: global shortcuts cannot be grabbed
    };
    Q_ENUM(SetResult)

    // Shortcuts stored in the settings file at `settingsPath` (the
    // application's), grabbed through `grabber` (on the X11 display).
    GlobalShortcuts(const QString &settingsPath, std::unique_ptr<IKeyGrabber> grabber, QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    // IGlobalShortcuts
    void onKeyDown(const QString &name, std::function<void()> action) override;
    void onKeyUp(const QString &name, std::function<void()> action) override;
    std::optional<QKeySequence> shortcut(const QString &name) const override;
    QString displayText(const QKeySequence &shortcut) const override;

    // Records a shortcut for the name. Anything but `set` leaves the
    // previous shortcut in place.
    SetResult setShortcut(const QString &name, const QKeySequence &chord);
    // For the recorder control: a key (Qt::Key) with its modifiers (Qt::KeyboardModifiers).
    Q_INVOKABLE GlobalShortcuts::SetResult setShortcut(const QString &name, int key, int modifiers);
    // Removes the shortcut: only the default trigger remains.
    Q_INVOKABLE void reset(const QString &name);
    // The display text of the recorded shortcut; empty when none.
    Q_INVOKABLE QString displayTextFor(const QString &name) const;
    // Whether the recorded shortcut is grabbed now.
    Q_INVOKABLE bool isActive(const QString &name) const;

    static QString settingsKey(const QString &name);

signals:
    void shortcutChanged(const QString &name);

private:
    void activate(const QString &name);
    void handleChord(const QKeySequence &chord, bool down);

    QSettings m_settings;
    std::unique_ptr<IKeyGrabber> m_grabber;
    QHash<QString, std::function<void()>> m_downActions;
    QHash<QString, std::function<void()>> m_upActions;
    QHash<QString, QKeySequence> m_active; // name -> grabbed chord
};
