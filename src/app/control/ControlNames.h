#pragma once

// Where the running instance offers its control interface on the session
// bus. The service name is the application id, the name of the .desktop file.
namespace ControlNames {
inline constexpr char service[] = "app.wispel.Wispel";
inline constexpr char path[] = "/app/wispel/Wispel";
inline constexpr char interface[] = "app.wispel.Wispel.Control";
inline constexpr char busyError[] = "app.wispel.Wispel.Error.Busy";
} // namespace ControlNames
