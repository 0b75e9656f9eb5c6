#include "GlobalShortcutsPortalError.h"

namespace GlobalShortcutsPortalError {

AppError portalUnavailable()
{
    return AppError(domain, QStringLiteral("portalUnavailable"), std::nullopt,
                    QStringLiteral("This desktop offers no global shortcuts to applications (the xdg-desktop-portal "
                                   "GlobalShortcuts interface is missing)."));
}

AppError requestFailed(const QString &detail)
{
    return AppError(domain, QStringLiteral("requestFailed"), detail,
                    QStringLiteral("The desktop's global-shortcuts service did not set up the push-to-talk shortcut (%1).")
                        .arg(detail));
}

AppError cancelledByUser()
{
    return AppError(domain, QStringLiteral("cancelledByUser"), std::nullopt,
                    QStringLiteral("The push-to-talk shortcut was not confirmed in the desktop's dialog."));
}

AppError sessionClosed()
{
    return AppError(domain, QStringLiteral("sessionClosed"), std::nullopt,
                    QStringLiteral("The desktop ended Wispel's global shortcuts; the push-to-talk shortcut no longer "
                                   "works until monitoring starts again."));
}

} // namespace GlobalShortcutsPortalError
