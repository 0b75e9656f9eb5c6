#pragma once

// The settings window, as the tray menu's "Settings" command uses it.
class ISettingsWindow {
public:
    virtual ~ISettingsWindow() = default;
    // Opens the window, or brings it forward when it is already open.
    virtual void open() = 0;
};
