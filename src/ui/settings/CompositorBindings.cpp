#include "CompositorBindings.h"

#include <QStringList>

CompositorBindings CompositorBindings::forDesktop(const QString &currentDesktop)
{
    const QStringList names = currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    auto is = [&names](const char *name) { return names.contains(QLatin1String(name)); };

    if (is("sway"))
        return {QStringLiteral("sway"), QStringLiteral("Add to ~/.config/sway/config, then reload sway:"),
                QStringLiteral("bindsym --no-repeat Super_R exec wispel --start\n"
                               "bindsym --release Super_R exec wispel --stop")};
    if (is("hyprland"))
        return {QStringLiteral("Hyprland"), QStringLiteral("Add to ~/.config/hypr/hyprland.conf:"),
                QStringLiteral("bind = , Super_R, exec, wispel --start\n"
                               "bindr = SUPER, Super_R, exec, wispel --stop")};
    if (is("gnome"))
        return {QStringLiteral("GNOME"),
                QStringLiteral("Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts → +, "
                               "with a key combination such as Super+Space, runs:"),
                QStringLiteral("wispel --toggle")};
    if (is("kde"))
        return {QStringLiteral("KDE Plasma"),
                QStringLiteral("System Settings → Keyboard → Shortcuts → Add New → Command or Script, "
                               "with a key combination such as Meta+Space, runs:"),
                QStringLiteral("wispel --toggle")};
    return {QStringLiteral("your desktop"),
            QStringLiteral("Bind a key to run the first command when pressed and the second when released, "
                           "or a key combination to run the third:"),
            QStringLiteral("wispel --start\nwispel --stop\nwispel --toggle")};
}
