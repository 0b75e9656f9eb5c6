#include "LinuxPasteChordPoster.h"

#include "UinputPasteChordPoster.h"
#include "XTestPasteChordPoster.h"

#include <QGuiApplication>

LinuxPasteChordPoster::LinuxPasteChordPoster()
{
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == QLatin1String("xcb")
        || (!platform.startsWith(QLatin1String("wayland")) && !qgetenv("DISPLAY").isEmpty());
    if (x11)
        m_backend = std::make_unique<XTestPasteChordPoster>();
    else
        m_backend = std::make_unique<UinputPasteChordPoster>();
}

LinuxPasteChordPoster::~LinuxPasteChordPoster() = default;
