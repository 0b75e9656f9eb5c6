#pragma once

#include "ISettingsWindow.h"
#include "SettingsWindow.h"

// The settings window as the tray menu opens it.
class SettingsWindowHost : public ISettingsWindow {
public:
    SettingsWindowHost(AppState &appState, SettingsServices services, std::shared_ptr<IPermissions> permissions)
        : m_window(appState, std::move(services), std::move(permissions))
    {
    }

    void open() override { m_window.show(); }

private:
    SettingsWindow m_window;
};
