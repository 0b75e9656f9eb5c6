#pragma once

#include "IPasteChordPoster.h"

#include <QByteArray>
#include <cstdint>

// Posts a paste chord on an X display through XTest. The layout is read from
// the server on every call, so a layout switch takes effect at once. A symbol
// of the chord that no key produces in any layout of the keymap ("v" under a
// single Cyrillic or Greek layout) is bound to a spare keycode for the chord;
// the binding stays until pasteServed (or destruction), because the receiving
// application looks the key up in the keymap only when it handles the event,
// and is then removed again. Modifiers the user still holds (Shift, Alt,
// Super, ...) are lifted for the chord and put back afterwards, so the
// application sees the chord alone and nothing stays pressed that the user
// has not pressed; a held modifier the chord needs is reused.
class XTestPasteChordPoster : public IPasteChordPoster {
public:
    // An empty display name means $DISPLAY.
    explicit XTestPasteChordPoster(QByteArray display = {});
    ~XTestPasteChordPoster() override;
    XTestPasteChordPoster(const XTestPasteChordPoster &) = delete;
    XTestPasteChordPoster &operator=(const XTestPasteChordPoster &) = delete;

    Result postPasteChord(Chord chord) override;
    void pasteServed() override;

    // The keycode bound for the last chord, 0 when none is bound.
    uint8_t boundKeycode() const { return m_boundKey; }

private:
    QByteArray m_display;
    uint8_t m_boundKey = 0;
    uint32_t m_boundSymbol = 0;
};
