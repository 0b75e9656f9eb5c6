#pragma once

#include "IPasteChordPoster.h"

#include <memory>

// The paste chords for this session: XTest when the application runs on X11
// (or has a DISPLAY and no Wayland platform), a uinput virtual keyboard
// otherwise. Create it on the main thread once the application object exists.
class LinuxPasteChordPoster : public IPasteChordPoster {
public:
    LinuxPasteChordPoster();
    ~LinuxPasteChordPoster() override;

    Result postPasteChord(Chord chord) override { return m_backend->postPasteChord(chord); }
    void pasteServed() override { m_backend->pasteServed(); }

private:
    std::unique_ptr<IPasteChordPoster> m_backend;
};
