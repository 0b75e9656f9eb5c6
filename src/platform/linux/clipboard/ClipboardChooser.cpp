#include "ClipboardChooser.h"

#include "DataControlClipboard.h"
#include "QtClipboard.h"
#include "SessionType.h"

#include <QGuiApplication>

ClipboardPath ClipboardChooser::pathFor(bool x11Session, bool dataControlOffered, const QString &qtPlatform)
{
    if (x11Session)
        return ClipboardPath::x11Selection;
    if (dataControlOffered)
        return ClipboardPath::dataControl;
    if (qtPlatform == QLatin1String("xcb"))
        return ClipboardPath::xwaylandSelection;
    return ClipboardPath::focusedOnly;
}

ClipboardChooser::Choice ClipboardChooser::choose()
{
    const bool x11 = isX11Session();
    std::shared_ptr<DataControlClipboard> dataControl;
    if (!x11 && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        dataControl = DataControlClipboard::connect();
    Choice choice;
    choice.path = pathFor(x11, dataControl != nullptr, QGuiApplication::platformName());
    if (choice.path == ClipboardPath::dataControl)
        choice.clipboard = dataControl;
    else
        choice.clipboard = std::make_shared<QtClipboard>();
    return choice;
}
