#pragma once

#include "AppDelegate.h"
#include "ISettingsWindow.h"
#include "MenuBarExtra.h"

#include <QObject>
#include <functional>
#include <memory>

class IDesktopWindows;
class IPermissions;
class MenuBarModel;
class MenuBarWindow;

// The application: its delegate (and through it the one controller) and its
// two scenes, the tray icon with its menu window and the settings window.
// There is no main window.
class TalvioApp : public QObject {
    Q_OBJECT
public:
    struct Platform {
        AppDelegate::Platform delegate;
        // The permission checks the menu shows; none in tests (nothing granted).
        std::shared_ptr<IPermissions> permissions;
        std::function<std::unique_ptr<ISettingsWindow>(AppState &)> makeSettingsWindow;
        MenuBarExtra::TrayProbe hasTray;
        // Keeps the menu window off the task bar; none in tests.
        std::shared_ptr<IDesktopWindows> desktopWindows;
    };

    TalvioApp(ComponentFactory &factory, Platform platform, QObject *parent = nullptr);
    ~TalvioApp() override;

    // Shows the tray icon and queues the launch sequence for the first turn
    // of the event loop.
    void launch();

    AppDelegate &appDelegate() { return *m_appDelegate; }
    MenuBarExtra &menuBarExtra() { return *m_menuBarExtra; }
    MenuBarWindow &menuBarWindow() { return *m_menuBarWindow; }
    MenuBarModel &menuBarModel() { return *m_menuBarModel; }
    void openSettings();

private:
    Platform m_platform;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<ISettingsWindow> m_settingsWindow;
    std::unique_ptr<MenuBarModel> m_menuBarModel;
    std::unique_ptr<MenuBarWindow> m_menuBarWindow;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
};
