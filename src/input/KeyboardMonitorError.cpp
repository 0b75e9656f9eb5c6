#include "KeyboardMonitorError.h"

namespace KeyboardMonitorError {

AppError accessibilityPermissionDenied()
{
    return AppError(domain, QStringLiteral("accessibilityPermissionDenied"), std::nullopt,
                    QStringLiteral("Accessibility access denied. Please enable it: in an X11 session the display must "
                                   "offer the XTEST extension; in other sessions give your user write access to "
                                   "/dev/uinput (see Wispel's Accessibility help), then log out and back in."));
}

AppError accessibilityPermissionStale()
{
    return AppError(domain, QStringLiteral("accessibilityPermissionStale"), std::nullopt,
                    QStringLiteral("Accessibility permission appears stale. Please check that your user can still "
                                   "write to /dev/uinput (or that the X11 display still offers XTEST), then log out "
                                   "and back in."));
}

AppError failedToCreateEventTap()
{
    return AppError(domain, QStringLiteral("failedToCreateEventTap"), std::nullopt,
                    QStringLiteral("Failed to create keyboard event tap."));
}

} // namespace KeyboardMonitorError
