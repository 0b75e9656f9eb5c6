#include "LinuxPasteChordPoster.h"

#include "UinputPasteChordPoster.h"
#include "SessionType.h"
#include "XTestPasteChordPoster.h"

LinuxPasteChordPoster::LinuxPasteChordPoster()
{
    // The session decides, as it does for the permission check, not the
    // display backend Qt happens to use: under Wayland an X11 client (Qt on
    // Xwayland) reaches only Xwayland windows with XTEST, while the virtual
    // keyboard reaches whichever window has the focus.
    if (isX11Session())
        m_backend = std::make_unique<XTestPasteChordPoster>();
    else
        m_backend = std::make_unique<UinputPasteChordPoster>();
}

LinuxPasteChordPoster::~LinuxPasteChordPoster() = default;
