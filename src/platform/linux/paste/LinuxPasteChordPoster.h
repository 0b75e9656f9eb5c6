#pragma once

#include "IPasteChordPoster.h"

#include <memory>

// The paste chord for this session: XTest when the application runs on X11
// (or has a DISPLAY and no Wayland platform), a uinput virtual keyboard
// otherwise. Create it on the main thread once the application object exists.
class LinuxPasteChordPoster : public IPasteChordPoster {
public:
    LinuxPasteChordPoster();
    ~LinuxPasteChordPoster() override;

    Result postPasteChord() override { return m_backend->postPasteChord(); }

private:
    std::unique_ptr<IPasteChordPoster> m_backend;
};
