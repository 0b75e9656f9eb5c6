#pragma once

// Posts a paste chord to whichever application has keyboard focus, with the
// keys that produce the chord's symbols in the keyboard layout in use.
class IPasteChordPoster {
public:
    enum class Chord {
        // Ctrl+V: what nearly every application takes as paste.
        controlV,
        // Ctrl+Shift+V: the clipboard paste of most terminals (VTE, Konsole, kitty, ...).
        controlShiftV,
        // Shift+Insert: xterm and rxvt; inserts the PRIMARY selection there.
        shiftInsert,
    };

    enum class Result {
        posted,
        // Nothing to post through: no display or no XTest, no /dev/uinput.
        noEventSource,
        // The chord's keys could not be built (no key for a symbol and no
        // spare key to put it on, or no Control or Shift key).
        noKeyEvents,
    };

    virtual ~IPasteChordPoster() = default;
    virtual Result postPasteChord(Chord chord) = 0;
    // Called once the paste has had ample time to be handled (a while after
    // the clipboard is put back): undoes what the chord needed for that time,
    // such as a key bound temporarily to a symbol the layout lacks.
    virtual void pasteServed() {}
};
