#pragma once

#include "IDesktopShortcut.h"

#include <QObject>
#include <memory>

// The push-to-talk shortcut as the desktop keeps it (through its global
// shortcuts portal): the trigger the desktop reports, kept current, and the
// way to change it, which is the desktop's own dialog. Where the desktop has
// no such dialog (or it could not be opened) the user is sent to the
// desktop's keyboard settings instead.
class DesktopShortcutModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
    Q_PROPERTY(QString trigger READ trigger NOTIFY triggerChanged)
    Q_PROPERTY(bool canConfigure READ canConfigure NOTIFY canConfigureChanged)

public:
    // Without a shortcut the desktop does not keep the push-to-talk shortcut.
    explicit DesktopShortcutModel(std::shared_ptr<IDesktopShortcut> shortcut, QObject *parent = nullptr);

    // Whether the desktop keeps the push-to-talk shortcut in this session.
    bool isAvailable() const { return m_shortcut != nullptr; }
    // The desktop's trigger as shown ("None assigned yet" while it has none).
    QString trigger() const;
    // Whether the button that opens the desktop's dialog is shown.
    bool canConfigure() const { return m_canConfigure; }

    // Opens the desktop's shortcut dialog; where it cannot be opened the
    // button goes and the keyboard-settings line takes its place.
    Q_INVOKABLE void configure();

signals:
    void triggerChanged();
    void canConfigureChanged();

private:
    std::shared_ptr<IDesktopShortcut> m_shortcut;
    bool m_canConfigure = false;
};
