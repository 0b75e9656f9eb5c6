#pragma once

#include "AppError.h"

// The failures of the privileged key monitor (domain "KeyboardMonitorError").
namespace KeyboardMonitorError {

inline const QString domain = QStringLiteral("KeyboardMonitorError");

AppError accessibilityPermissionDenied();
AppError accessibilityPermissionStale();
AppError failedToCreateEventTap();

} // namespace KeyboardMonitorError
