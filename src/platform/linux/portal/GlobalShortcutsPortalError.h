#pragma once

#include "AppError.h"

// The failures of the desktop's global-shortcuts trigger (domain
// "GlobalShortcutsPortalError").
namespace GlobalShortcutsPortalError {

inline const QString domain = QStringLiteral("GlobalShortcutsPortalError");

// No portal on the session bus, or one without the GlobalShortcuts interface.
AppError portalUnavailable();
// A portal call failed or ended without success; the payload says which call
// and why (a D-Bus error name or the portal's response code).
AppError requestFailed(const QString &detail);
// The user dismissed the desktop's dialog (response code 1).
AppError cancelledByUser();
// The desktop closed the session, or the portal left the bus.
AppError sessionClosed();

} // namespace GlobalShortcutsPortalError
