#include "LinuxApplicationActivation.h"

#include <QGuiApplication>
#include <QWindow>

void LinuxApplicationActivation::activate(bool)
{
    QWindow *target = nullptr;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = window->type();
        if (!window->isVisible() || (type != Qt::Window && type != Qt::Dialog))
            continue;
        // The most recently focused one wins; otherwise the last one listed.
        if (!target || window == QGuiApplication::focusWindow())
            target = window;
    }
    if (!target)
        return;
    target->raise();
    target->requestActivate();
}
