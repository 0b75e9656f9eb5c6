#pragma once

// Posts the desktop's paste chord (Ctrl+V, with the key that produces "v" in
// the keyboard layout in use) to whichever application has keyboard focus.
class IPasteChordPoster {
public:
    enum class Result {
        posted,
        // Nothing to post through: no display or no XTest, no /dev/uinput.
        noEventSource,
        // The chord's keys could not be built (no key produces "v" or Control).
        noKeyEvents,
    };

    virtual ~IPasteChordPoster() = default;
    virtual Result postPasteChord() = 0;
};
