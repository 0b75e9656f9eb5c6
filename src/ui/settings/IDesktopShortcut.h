#pragma once

#include <QObject>
#include <QString>

// The push-to-talk shortcut when the desktop keeps it (its global shortcuts
// portal): the recorder then shows the desktop's trigger and hands changes
// over to the desktop's own dialog.
class IDesktopShortcut : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // How the desktop describes the trigger; empty while it has none.
    virtual QString trigger() const = 0;
    // Whether the desktop has a dialog for it at all.
    virtual bool canConfigure() const = 0;
    // Opens the desktop's dialog; false when it could not be asked.
    virtual bool configure() = 0;

signals:
    void triggerChanged();
};
